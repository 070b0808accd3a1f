// Splitting the header into lines: the same on every platform, below the file access.
#include <cstring>

#include "package_file.h"

// Both readers cut at LF and count the line end as consumed, so after the "<CODE>" line Offset()
// is where the image starts. This one gathers a line across buffer fills; the one below finds it
// in a single search.
PackageFile::Line PackageFile::NextLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (begin_ == end_) {
            if (!eof_ && !Refill()) return Line::Error;
            if (eof_) return any ? Line::Read : Line::End;  // a last line without line end
        }
        any = true;
        const char* start = buffer_ + begin_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        size_t take = lf ? static_cast<size_t>(lf - start) + 1 : end_ - begin_;
        begin_ += take;
        consumed_ += static_cast<int64_t>(take);
        // Checked before the append, so a file without line ends stops here instead of growing in
        // memory.
        if (line.size() + take > kMaxHeaderLine + 2) return Line::TooLong;  // + CR LF
        if (!lf) {
            line.append(start, take);
            continue;
        }
        line.append(start, take - 1);
        // Tested on the gathered line, since the CR may have ended the previous fill, with only
        // the LF in this one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Line::Read;
    }
}

PackageLine PackageBytes::NextLine(std::string& line) {
    line.clear();
    if (consumed_ == size_) return PackageLine::End;
    const char* start = reinterpret_cast<const char*>(data_) + consumed_;
    size_t left = size_ - consumed_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    size_t take = lf ? static_cast<size_t>(lf - start) + 1 : left;
    consumed_ += take;
    if (take > kMaxHeaderLine + 2) return PackageLine::TooLong;  // + CR LF
    line.assign(start, lf ? take - 1 : take);
    // An unterminated last line keeps its trailing CR, as in the file reader.
    if (lf && !line.empty() && line.back() == '\r') line.pop_back();
    return PackageLine::Read;
}
