// The library's digest and text conversions, which need no token: the forms its other
// operations take, worked out by hand.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "core/operation_arguments.h"
#include "core/command.h"
#include "core/text_arguments.h"
#include "core/closed_at_end.h"
#include "core/hex.h"
#include "core/input_file.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Offers the library's MD5 and its conversions between text, hex and decimal, with no token
// session opened. Each command fills a TextOptions and hands it to one plain function that checks
// the input, sizes a buffer for the result, calls the library and builds the report. The checks
// come before the call because the library writes into a bare pointer and, for numbers, does not
// report what fails to fit. The conversions share one registration helper, while md5 is registered
// by itself as it takes a text or a file.
constexpr std::size_t kDigestCharacters = 33;
// Twenty characters and the closing zero: both 18446744073709551615 and -9223372036854775808 are
// 20 long.
constexpr std::size_t kDecimalCharacters = 21;
constexpr std::size_t kHexNumberDigits = 16;
// More than any text the library takes elsewhere; a wider one is a mistake.
constexpr std::int64_t kMaxWidth = 1 << 20;
// Lies outside the range that --width accepts, so it cannot be confused with a given width, 0
// included.
constexpr std::int64_t kNoWidth = -1;

// One shape for all commands here: the file is bound by md5 alone, and the width stays kNoWidth
// for a conversion that offers no --width.
struct TextOptions {
  std::string text;
  std::string file;
  std::int64_t width = kNoWidth;
};

void AddWidthOption(CLI::App& command, TextOptions& options, const std::string& what) {
  command.add_option("--width", options.width, what)->check(CLI::Range(std::int64_t{0}, kMaxWidth))->option_text("N");
}

Value Md5(const TextOptions& options) {
  const bool of_file = !options.file.empty();
  // The two sides are equal when both a text and a file are given and when neither is, so one
  // comparison refuses both cases. An empty text counts as none.
  if (of_file == !options.text.empty()) throw CommandLineError("give either a TEXT or --file PATH");
  char digest[kDigestCharacters] = {};
  if (options.file == "-") {
    // The library reads a file only by its name: standard input is handed to it as a
    // file of memory, so that its digest is the same as of a file with that content.
    const int memory = memfd_create("standard input", MFD_CLOEXEC);
    if (memory < 0) throw ToolError(std::string("cannot hold standard input: ") + std::strerror(errno));
    // Holds the descriptor to the end of this block; the path made from it below is good only
    // while it is open.
    const ClosedAtEnd closed(memory);
    const std::string content = ReadInputFile("-", "standard input", "--file");
    // A write that took fewer bytes than asked is refused too, otherwise the digest would be that
    // of a shortened input.
    if (write(memory, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      throw ToolError(std::string("cannot hold standard input: ") + std::strerror(errno));
    }
    // Opening this path gives the reader its own offset at 0. The descriptor itself stands at the
    // end of the content after the write, so no seek is needed.
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    Require(OX_MD5(1, path.c_str(), digest), "working out the MD5");
  } else {
    // The library tells only -3 when it cannot open the file: say why first.
    if (of_file) RequireReadableFile(options.file, options.file);
    // The first argument tells the library how to read the second: 1 as a file name, 0 as the text
    // itself.
    Require(OX_MD5(of_file ? 1 : 0, of_file ? options.file.c_str() : options.text.c_str(), digest),
            "working out the MD5");
  }
  Value report = Value::Object();
  report.Set("md5", digest).Set("of", of_file ? "file" : "text");
  return report;
}

Value Asc2Hex(const TextOptions& options) {
  // Two digits per byte unless a width is given: AB alone gives 4142, and with width 8 it is
  // filled to 41422020.
  const std::size_t width =
      options.width == kNoWidth ? 2 * options.text.size() : static_cast<std::size_t>(options.width);
  // A given width is already within the range, so this catches the default one: a text of more
  // than 524288 bytes would pass 1048576 digits.
  if (width > static_cast<std::size_t>(kMaxWidth)) {
    throw CommandLineError("the text's hex would have " + std::to_string(width) + " characters, more than " +
                    std::to_string(kMaxWidth));
  }
  std::string hex(width + 1, '\0');
  OX_Asc2Hex(options.text.c_str(), static_cast<unsigned>(width), hex.data());
  // The length is known beforehand, so the spare place for the closing zero is simply cut off.
  hex.resize(width);
  Value report = Value::Object();
  report.Set("hex", hex);
  return report;
}

Value Hex2Asc(const TextOptions& options) {
  // Refuses bad hex and gives the size of the buffer; the library is then given the original
  // digits, not these bytes.
  const std::vector<std::uint8_t> bytes = FromHex(options.text, "the input");
  std::string text(bytes.size() + 1, '\0');
  const int last = OX_Hex2Asc(options.text.c_str(), text.data());
  // The library's result is used as the index of the last character kept. For 4142202020 the
  // buffer has 6 places, the blanks go, the result is 1 and the text is the 2 characters AB; a
  // result of -1 leaves an empty text.
  text.resize(static_cast<std::size_t>(last + 1));
  Value report = Value::Object();
  report.Set("text", Value::Gbk(text)).Set("length", static_cast<std::int64_t>(text.size()));
  return report;
}

// A signed 64-bit number: the library would wrap a bigger one without a word.
Value Int2Hex(const TextOptions& options) {
  const std::string_view text = options.text;
  const bool negative = text.starts_with('-');
  // Takes off one sign at most, so a second one is left among the digits and fails the decimal
  // check.
  const std::string_view digits = text.substr(negative || text.starts_with('+') ? 1 : 0);
  // from_chars reads a minus itself and no plus; past 64 bits it says so.
  const std::string_view number = negative ? text : digits;
  std::int64_t value = 0;
  // The digits are checked first because from_chars stops without an error at a character it does
  // not know, and would read 12x as 12. The value serves only for the range check:
  // 9223372036854775807 passes and the next number up does not.
  if (!IsDecimal(digits) || std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc()) {
    throw CommandLineError("\"" + options.text + "\" is not a decimal number of 64 bits");
  }
  const std::size_t width = options.width == kNoWidth ? 0 : static_cast<std::size_t>(options.width);
  // The hex of 64 bits can be longer than the width asked for and is not cut, so the buffer has
  // room for the larger of the two. For 255 with width 4 it has 17 places and the result is 00ff.
  std::string hex(std::max(kHexNumberDigits, width) + 1, '\0');
  Require(OX_Int2Hex(options.text.c_str(), static_cast<unsigned>(width), hex.data()), "converting to hex");
  // How many digits come back depends on the number, so the end is found by the closing zero.
  hex.resize(hex.find('\0'));
  Value report = Value::Object();
  report.Set("hex", hex);
  return report;
}

// At most 16 digits once leading zeros are gone: the library would keep only the last 16.
Value Hex2Int(const TextOptions& options) {
  if (options.text.empty() || !IsHex(options.text)) throw CommandLineError("\"" + options.text + "\" is not hex");
  const std::size_t first = options.text.find_first_not_of('0');
  // For 00FF the first significant digit is at 2, leaving 2 of the 16 allowed. A text of zeros
  // alone has no such digit and passes at any length.
  if (first != std::string::npos && options.text.size() - first > kHexNumberDigits) {
    throw CommandLineError("\"" + options.text + "\" has more than 16 significant digits: it does not fit 64 bits");
  }
  // The library takes a writable pointer, and the options are const here.
  std::string hex = options.text;
  char decimal[kDecimalCharacters] = {};
  if (OX_Hex2Int(hex.data(), decimal) == nullptr) throw ToolError("the library could not convert \"" + hex + "\"");
  Value report = Value::Object();
  report.Set("decimal", decimal);
  return report;
}

using Conversion = Value (*)(const TextOptions&);

// Ties one conversion function to a subcommand. An empty width description means that no --width
// is offered, and the conversion then sees kNoWidth.
void AddConversion(CLI::App& convert, const Settings& settings, const std::string& name, const std::string& description,
                   const std::string& example, const std::string& input, Conversion conversion,
                   const std::string& width = "") {
  auto options = std::make_shared<TextOptions>();
  CLI::App* command = AddCommand(convert, name, description, example);
  ReadsStandardInput(command->add_option("input", options->text, input))->required();
  if (!width.empty()) AddWidthOption(*command, *options, width);
  OnRun(command, settings, [options, conversion] { return conversion(*options); });
}

}  // namespace

void AddTextCommands(CLI::App& app, const Settings& settings) {
  auto md5_options = std::make_shared<TextOptions>();
  CLI::App* md5 = AddCommand(app, "md5", "the library's MD5 of a text or a file (letters a-z upper-cased first)",
                             "ovix md5 hello\n  ovix md5 --file invoice.xml --json");
  // Not marked as required, since --file can stand in for it; Md5 decides whether the pair makes
  // sense.
  ReadsStandardInput(md5->add_option("text", md5_options->text, "the text"));
  md5->add_option("--file", md5_options->file, "a file instead, up to its first zero byte (- for standard input)")
      ->option_text("PATH");
  OnRun(md5, settings, [md5_options] { return Md5(*md5_options); });

  CLI::App* convert = AddCommand(app, "convert", "convert between text, hex and decimal as the library does",
                                 "ovix convert asc2hex AB --width 8");
  convert->require_subcommand(1);
  AddConversion(*convert, settings, "asc2hex", "a text's bytes as lower-case hex, filled with 20 or cut to a width",
                "ovix convert asc2hex AB --width 8", "the text", Asc2Hex,
                "characters of hex (default: twice the text's length)");
  AddConversion(*convert, settings, "hex2asc", "the bytes of hex, trailing blanks dropped",
                "ovix convert hex2asc 4142202020", "hex of whole bytes", Hex2Asc);
  AddConversion(*convert, settings, "int2hex", "a signed 64-bit decimal number as lower-case hex",
                "ovix convert int2hex 255 --width 4", "the decimal number", Int2Hex,
                "pad with 0 to N digits (a longer hex is not cut)");
  AddConversion(*convert, settings, "hex2int", "hex of up to 16 significant digits as a decimal number",
                "ovix convert hex2int 00FF", "the hex", Hex2Int);
}

}  // namespace ovix::tool
