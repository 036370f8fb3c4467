/*
 * Turns the argument list into either filled-in options or a text to print with a stream and an
 * exit status. The options are registered with CLI11 by reference, so parsing writes straight into
 * the local `Options` that is then returned. Flags given a value are refused before the parser
 * runs, and what either step throws becomes an early exit. Help, whether asked for or shown for an
 * empty command line, comes from the formatter installed during registration.
 */
#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

namespace quorvine {
namespace {

constexpr const char* kTitle = "Quorvine v0.1";
constexpr const char* kUsage = "quorvine [FLAGS] [OPTIONS] <PATHS>...";

// Lays the help text out in sections: the title and description, "USAGE:", then "FLAGS:",
// "OPTIONS:" and "ARGS:", each entry's names in a column aligned within its section.
class SectionedFormatter : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::vector<Entry> flags, options, args;
    for (const CLI::Option* option : app->get_options()) {
      // Positionals are sorted out first because they have no long name, and names() takes the
      // front of that list without a check.
      if (option->get_positional())
        args.push_back({"<" + option->get_name() + ">...", option->get_description()});
      else if (option->get_items_expected_max() == 0)
        flags.push_back({names(*option), option->get_description()});
      else
        options.push_back({names(*option) + " <" + option->get_lnames().front() + ">",
                           option->get_description()});
    }
    std::string text =
        std::string(kTitle) + "\n" + app->get_description() + "\n\nUSAGE:\n    " + kUsage + "\n";
    text += section("FLAGS:", flags) + section("OPTIONS:", options) + section("ARGS:", args);
    return text;
  }

 private:
  struct Entry {
    std::string names;
    std::string description;
  };

  static std::string names(const CLI::Option& option) {
    const auto& shorts = option.get_snames();
    // Four blanks take the place of "-r, ", so that long names line up whether or not an option
    // has a short one.
    std::string text = shorts.empty() ? "    " : "-" + shorts.front() + ", ";
    return text + "--" + option.get_lnames().front();
  }

  static std::string section(const std::string& title, const std::vector<Entry>& entries) {
    if (entries.empty()) return {};
    std::size_t width = 0;
    for (const Entry& e : entries) width = std::max(width, e.names.size());
    std::string text = "\n" + title + "\n";
    // Pads to the section's widest names plus four blanks: next to "-r, --recursive" (15
    // characters), "-h, --help" (10) is followed by 9.
    for (const Entry& e : entries)
      text +=
          "    " + e.names + std::string(width - e.names.size() + 4, ' ') + e.description + "\n";
    return text;
  }
};

void define_options(CLI::App& app, Options& options) {
  app.formatter(std::make_shared<SectionedFormatter>());
  app.add_option("PATHS", options.paths, "Files or directories to scan")->required();
  app.add_flag("-r,--recursive", options.recursive, "scan directories recursively");
  app.add_flag("--verbose", options.verbose, "be more verbose");
  app.add_flag("-p,--pretty", options.pretty, "pretty HTML output");
  app.add_option("-o,--output", options.output,
                 "specifies the file output, otherwise outputs to stdout");
  app.add_option("--report", options.report,
                 "writes a CSV report of every link and why it is broken");
  app.set_help_flag("-h,--help", "Prints help information");
  app.set_version_flag("-V,--version", kTitle, "Prints version information");
}

// Flags take no value: "--recursive=0" or "--pretty=maybe" is a malformed argument, refused
// with the parser's own error, rather than a switch turned off or a conversion error.
void refuse_flag_values(const CLI::App& app, const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // What follows a bare "--" is positional, so a path such as "--a=b" is not taken for a flag.
    if (argument == "--") return;
    const auto equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string::npos) continue;
    // An unknown name gives null here and is left for the parser to report.
    const CLI::Option* option = app.get_option_no_throw(argument.substr(0, equals));
    if (option != nullptr && option->get_items_expected_max() == 0)
      throw CLI::ArgumentMismatch::FlagOverride(argument.substr(0, equals));
  }
}

std::string error_text(const std::string& message) {
  return "error: " + message + "\n\nUSAGE:\n    " + kUsage +
         "\n\nFor more information try --help\n";
}

}  // namespace

std::variant<Options, EarlyExit> parse_command_line(const std::vector<std::string>& arguments) {
  Options options;
  CLI::App app("Generates an Excel file map", "quorvine");
  define_options(app, options);
  // This also covers an empty list, for which `rend() - 1` below would step outside the range.
  if (arguments.size() <= 1) return EarlyExit{app.help(), true, 1};

  // The parser takes the arguments last first, without the program name.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
  try {
    // Runs ahead of the parser, so "--help --recursive=0" ends in the error and not in the help
    // text.
    refuse_flag_values(app, arguments);
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return EarlyExit{app.help(), false, 0};
  } catch (const CLI::CallForVersion&) {
    // The help and version requests derive from ParseError, so their handlers must precede the
    // general one, or both would end as errors with status 1.
    return EarlyExit{std::string(kTitle) + "\n", false, 0};
  } catch (const CLI::ParseError& error) {
    return EarlyExit{error_text(error.what()), true, 1};
  }
  return options;
}

}  // namespace quorvine
