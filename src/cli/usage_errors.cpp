/*
 * Puts command line mistakes into plain words and suggests the name that was probably meant.
 * ExplainUnknownName finds the command among the arguments, then checks the options after it; both
 * steps draw on NearestName for the suggestion. PlainParseError rewords the parser's own messages,
 * and WholeNumber supplies a check whose messages are already plain.
 */
#include "usage_errors.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

// Edits between two names, a swap of neighbours counting as one ("--prot").
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits between the first i letters of `a` and the first j of `b`.
    // The first row and column are pure insertions or deletions, and the answer is the last cell.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap reaches back two rows and columns, so "--prot" against "--port" costs 1
            // instead of the 2 that two replacements would.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The options a person may give to `command`, with their dashes.
std::vector<std::string> OptionNames(CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_group().empty()) continue;  // hidden: not for people
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// Returns the tail of an error message, or "" when no name is near enough, so it can be appended
// as it is.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& names) {
    std::string nearest = NearestName(typed, names);
    return nearest.empty() ? "" : "; did you mean '" + nearest + "'?";
}

std::string UnknownOption(CLI::App& command, const std::string& typed) {
    return "unknown option '" + typed + "' for '" + command.get_name() + "'" +
           Suggestion(typed, OptionNames(command));
}

// The first unknown option among `args`, which follow `command`'s name.
std::string ExplainOptions(CLI::App& command, const std::vector<std::string>& args, size_t from) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;  // only operands follow
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg[1] != '-') {  // "-v", or several short flags in one: "-vv"
            for (size_t k = 1; k < arg.size(); ++k)
                if (!command.get_option_no_throw(std::string("-") + arg[k]))
                    return UnknownOption(command, arg);
            continue;
        }
        // "--port=COM3" is looked up as "--port"; without '=' the whole argument is the name.
        std::string name = arg.substr(0, arg.find('='));
        CLI::Option* option = command.get_option_no_throw(name);
        if (!option) return UnknownOption(command, name);
        // Equal sizes mean there was no '=', so the value is the next argument. It is stepped
        // over, or a value that begins with '-' would be taken for an option.
        if (option->get_expected_min() > 0 && name.size() == arg.size()) ++i;  // its value
    }
    return "";
}

}  // namespace

// Tries the closest spelling first, then a unique beginning; "" when neither settles on one name.
// At equal distance the earlier name in `names` wins.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names) {
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& name : names) {
        size_t distance = Distance(typed, name);
        if (best.empty() || distance < bestDistance) best = name, bestDistance = distance;
    }
    // A slip of a key or two; "--prog" is still plainly "--program-folder".
    size_t letters = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
    // Leading dashes do not count as letters: "--prot" has 4 and allows 1 edit, "--packgae" has 7
    // and allows 2. An argument of dashes alone has 0.
    size_t allowed = letters >= 6 ? 2 : 1;
    if (!best.empty() && bestDistance <= allowed) return best;
    std::vector<std::string> starting;
    // "--prog" is 10 edits from "--program-folder", so it is found here instead. Under three
    // characters nothing is tried, as "--" would begin every long option.
    for (const std::string& name : names)
        if (typed.size() >= 3 && name.rfind(typed, 0) == 0) starting.push_back(name);
    // Two names with the same beginning leave the choice open, so none is suggested.
    return starting.size() == 1 ? starting.front() : "";
}

// `args` come without the program's name. Returns "" when there is no command word or no unknown
// name was found, leaving the caller to use another message.
std::string ExplainUnknownName(CLI::App& app, const std::vector<std::string>& args) {
    auto word = std::find_if(args.begin(), args.end(),
                             [](const std::string& arg) { return arg.empty() || arg[0] != '-'; });
    if (word == args.end()) return "";
    std::vector<std::string> commands;
    CLI::App* command = nullptr;
    // With a filter that accepts everything, CLI11 lists the defined subcommands; without one it
    // lists just those already parsed.
    for (CLI::App* known : app.get_subcommands([](CLI::App*) { return true; })) {
        commands.push_back(known->get_name());
        if (known->check_name(*word)) command = known;
    }
    if (!command) {
        std::string known;
        for (const std::string& name : commands) known += (known.empty() ? "" : ", ") + name;
        std::string nearest = NearestName(*word, commands);
        return "unknown command '" + *word + "'" +
               (nearest.empty() ? "; the commands are " + known
                                : "; did you mean '" + nearest + "'?");
    }
    // The search starts after the command's name: with "-v flash --prot" the word is at index 1
    // and checking begins at 2.
    return ExplainOptions(*command, args, static_cast<size_t>(word - args.begin()) + 1);
}

// The parser's own wording, which names its value types ("1 required TEXT:PORT missing"),
// said in words; texts it does not name are kept as they are.
std::string PlainParseError(CLI::App& app, const std::string& parserText) {
    // "--port: 1 required TEXT:PORT missing" becomes "--port needs a value: PORT"; the type before
    // the colon is matched but not captured. The patterns are compiled once, on the first call.
    static const std::regex kMissingValue(R"(^(-[^:]+): \d+ required (?:[A-Z]+:)?(.*) missing$)");
    static const std::regex kExcludes(R"(^(-\S+) excludes (-\S+)$)");
    static const std::regex kRequires(R"(^(-\S+) requires (-\S+)$)");
    static const std::regex kUnexpected(
        R"(^The following arguments? (?:was|were) not expected: (.*)$)");
    std::smatch m;
    if (std::regex_match(parserText, m, kMissingValue))
        return m[1].str() + " needs a value: " + m[2].str();
    if (std::regex_match(parserText, m, kExcludes))
        return m[1].str() + " cannot go with " + m[2].str();
    if (std::regex_match(parserText, m, kRequires)) return m[1].str() + " needs " + m[2].str();
    if (std::regex_match(parserText, m, kUnexpected))
        return "'" + m[1].str() + "' was not expected";
    // This and the patterns above depend on the parser's exact wording; a message worded otherwise
    // falls through unchanged.
    if (parserText == "A subcommand is required") {
        std::string known;
        for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
            known += (known.empty() ? "" : ", ") + command->get_name();
        return "name a command: " + known;
    }
    return parserText;
}

// The validator edits the text it is given, so the later conversion sees the shortened form: "007"
// becomes "7", and "000" keeps its last digit as "0". A sign is not a digit, so negative input is
// refused whatever `min` is.
CLI::Validator WholeNumber(long long min, long long max) {
    std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            // Empty text must fail here, because size() - 1 below would wrap around on it.
            bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
            if (!digits) return "'" + text + "' is not a whole number (decimal digits only)";
            // Leading zeros go, so the conversion after this cannot read octal.
            text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
            // The length is tested first: 18 digits always fit a long long, so stoll cannot throw.
            // With a range of 1 to 65535, "070000" is answered with "70000 is not in the range 1
            // to 65535".
            if (text.size() > 18 || std::stoll(text) < min || std::stoll(text) > max)
                return text + " is not in the range " + range;
            return "";
        },
        "NUMBER " + range);
}
