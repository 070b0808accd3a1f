/*
 * Replaces CLI11's help layout with two columns, names on the left and wrapped descriptions on the
 * right. The formatter's overrides build the left part and the description of an option or
 * command, and Entry joins the two, using WrapText for the wrapping. Conditions adds the default
 * and the links to other options in words. UsePlainHelp has to run before commands are added,
 * since they take the formatter over from the app at that moment.
 */
#include "plain_help.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t kColumn = 30;  // where descriptions start
constexpr std::size_t kWidth = 79;   // fits an 80-column terminal

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void WrapLine(const std::string& line, std::size_t indent, std::size_t width, std::string& out) {
    if (indent + line.size() <= width) {  // as written: a list keeps its columns
        out += std::string(indent, ' ') + line + "\n";
        return;
    }
    // Continuation lines keep the line's own leading spaces: indent 30 and a line that starts with
    // two spaces give a prefix of 32. WrapText sends blank lines elsewhere, so a character other
    // than a space is found here.
    const std::string prefix(indent + line.find_first_not_of(' '), ' ');
    std::string current;
    for (const std::string& word : Words(line)) {
        // The 1 is the space between words. A word too long for the width is not split but gets a
        // line to itself, and the test for an empty `current` keeps a blank line from going out
        // before it.
        if (!current.empty() && prefix.size() + current.size() + 1 + word.size() > width) {
            out += prefix + current + "\n";
            current.clear();
        }
        current += (current.empty() ? "" : " ") + word;
    }
    out += prefix + current + "\n";
}

// What a reader needs to know that the parser would show in its own notation.
std::string Conditions(const CLI::Option* option) {
    std::string text;
    if (!option->get_default_str().empty()) text += " (default: " + option->get_default_str() + ")";
    auto names = [](const std::set<CLI::Option*>& options) {
        std::vector<std::string> sorted;  // in name order, whatever the pointers' order
        for (const CLI::Option* other : options) sorted.push_back(other->get_name());
        std::sort(sorted.begin(), sorted.end());
        std::string list;
        for (const std::string& name : sorted) list += (list.empty() ? "" : ", ") + name;
        return list;
    };
    if (!option->get_needs().empty()) text += "; needs " + names(option->get_needs());
    if (!option->get_excludes().empty()) text += "; not with " + names(option->get_excludes());
    return text;
}

// A left column and its description, the description beside it when there is room.
std::string Entry(const std::string& left, const std::string& description) {
    if (description.empty()) return left + "\n";
    std::string wrapped = WrapText(description, kColumn, kWidth);
    // The wrapped text starts with kColumn spaces, and `left` takes the place of as many as it is
    // long: 12 characters leave 18 spaces, so the description still starts at column 30. At 29 one
    // space remains; from 30 on the description moves to the next line.
    if (left.size() < kColumn) return left + wrapped.substr(left.size());
    return left + "\n" + wrapped;
}

}  // namespace

std::string WrapText(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(' ') == std::string::npos)
            out += "\n";
        else
            WrapLine(line, indent, width, out);
    }
    return out;
}

PlainHelpFormatter::PlainHelpFormatter() {
    label("Positionals", "Arguments");
    label("SUBCOMMAND", "COMMAND");
    column_width(kColumn);
}

std::string PlainHelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
    return Entry("  " + make_option_name(option, isPositional) + make_option_opts(option),
                 make_option_desc(option));
}

std::string PlainHelpFormatter::make_option_name(const CLI::Option* option,
                                                 bool isPositional) const {
    if (isPositional) return option->get_name(true, false);
    std::string names = option->get_name(false, true);
    // Turns "-p,--port" into "-p, --port". The index moves past the comma before the insertion, so
    // the next search does not find the same comma again.
    for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at))
        names.insert(++at, " ");
    return names;
}

std::string PlainHelpFormatter::make_option_opts(const CLI::Option* option) const {
    if (option->get_positional() || option->get_items_expected_max() == 0) return "";  // a flag
    // An option that names no value of its own shows the word VALUE.
    const std::string& value = option->get_option_text();
    return " " + (value.empty() ? std::string("VALUE") : value);
}

std::string PlainHelpFormatter::make_option_desc(const CLI::Option* option) const {
    return option->get_description() + Conditions(option);
}

std::string PlainHelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode) const {
    std::string out;
    // The empty filter asks for the commands that are defined; the call without an argument would
    // give those found on the command line.
    for (const CLI::App* command : app->get_subcommands({})) {
        if (command->get_name().empty() || command->get_group().empty()) continue;  // hidden
        out += make_subcommand(command);
    }
    // Without a visible command the heading is left out as well.
    return out.empty() ? out : "\nCommands:\n" + out;
}

std::string PlainHelpFormatter::make_subcommand(const CLI::App* command) const {
    return Entry("  " + command->get_name(), command->get_description());
}

void UsePlainHelp(CLI::App& app) {
    app.formatter(std::make_shared<PlainHelpFormatter>());
}
