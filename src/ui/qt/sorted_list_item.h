// A list entry that sorts the way the system's list box does: by text, ignoring case.
#pragma once

#include <QListWidgetItem>

class CSortedListItem : public QListWidgetItem {
  public:
    using QListWidgetItem::QListWidgetItem;

    bool operator<(const QListWidgetItem& other) const override {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};
