// --help that reads as plain words, for people and for the man pages made from it: an
// option shows the name of its value (PORT, N, DIR), never the parser's types, checks or
// links between options; a default and the options it cannot go with are said in words.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

class PlainHelpFormatter : public CLI::Formatter {
  public:
    PlainHelpFormatter();

    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_option_name(const CLI::Option* option, bool isPositional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
    std::string make_subcommand(const CLI::App* command) const override;
};

// Gives `app` the plain help; its commands added afterwards inherit it.
void UsePlainHelp(CLI::App& app);

// `text` broken into lines of at most `width` columns, each after `indent` spaces. A line
// break in `text` stays, and a line that starts with spaces keeps them (a list).
std::string WrapText(const std::string& text, std::size_t indent, std::size_t width);
