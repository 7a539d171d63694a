/*
 * Turns a launch's arguments into one LaunchOptions value. The text overload splits and unquotes a
 * command line, then passes the pieces to the list overload, which looks up each option by name. A
 * lookup first asks hasOption whether the option is there and then fetches its text with
 * getOptionValue, so an absent option keeps the default from the struct. Numbers go through two
 * lenient parsers that read a leading number, ignore what follows it and yield 0 when there is
 * none.
 */
#include "app/LaunchOptions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tavro::app
{
namespace
{
constexpr const char* programName = "TavroPlayer";

// The added "=" keeps one option from matching another that merely begins with it:
// "--screenshot-width=800" does not carry "--screenshot".
bool carriesOption (const juce::String& argument, const juce::String& option)
{
    return argument == option || argument.startsWith (option + "=");
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// The arguments exactly as given. The framework's own list trims each argument, drops empty
// ones and strips surrounding quotes, which would turn a folder named "Music " into "Music"
// and a quoted name into another; the operating system has already split and unquoted them.
juce::ArgumentList argumentsAsGiven (const juce::StringArray& arguments)
{
    juce::ArgumentList list (programName, juce::StringArray());
    for (const auto& argument : arguments)
        list.arguments.add ({ argument });
    return list;
}
} // namespace

bool hasOption (const juce::ArgumentList& arguments, const juce::String& option)
{
    for (const auto& argument : arguments.arguments)
        if (carriesOption (argument.text, option))
            return true;

    return false;
}

juce::String getOptionValue (const juce::ArgumentList& arguments, const juce::String& option)
{
    juce::String value;

    for (const auto& argument : arguments.arguments)
    {
        if (carriesOption (argument.text, option))
        {
            // For "--view=a" the option has 6 characters, so the value starts at index 7, after
            // the "=". A bare "--view" is no longer than the option and leaves the value empty.
            if (argument.text.length() > option.length())
                value = argument.text.substring (option.length() + 1);
            break;
        }
    }

    if (value.isNotEmpty())
        return value;

    const auto count = arguments.size();

    // Reached when the first match gave no text. The last argument has no follower, so the loop
    // stops one short of it. A later occurrence can still supply the value: "--view --silent
    // --view grid" gives "grid".
    for (int i = 0; i + 1 < count; ++i)
    {
        if (! carriesOption (arguments[i].text, option))
            continue;

        const auto& next = arguments[i + 1].text;

        // A following argument that begins with "-" is taken for another option, so a negative
        // number needs the "=" form: "--seek=-5", not "--seek -5".
        if (! next.startsWith ("-"))
            return next;
    }

    return {};
}

int parseLeadingInt (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    const bool negative = *p == '-';

    if (negative)
        ++p;

    long long value = 0;

    while (isDigit (*p))
    {
        value = value * 10 + (*p - '0');

        // Capping after each digit keeps the next multiplication far inside long long, however
        // many digits follow. The cap is one above the int maximum because negating it gives
        // exactly the int minimum: "-99999999999" ends as -2147483648, and without the minus the
        // final limit gives 2147483647.
        if (value > (long long) std::numeric_limits<int>::max() + 1)
            value = (long long) std::numeric_limits<int>::max() + 1;

        ++p;
    }

    if (negative)
        value = -value;

    return (int) juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

double parseLeadingDouble (const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t i = 0;

    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;

    bool negative = false;

    // The sign is taken off here because std::from_chars accepts no leading "+"; the last line
    // puts a minus back.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    // Only plain decimal notation counts: std::from_chars alone would also
    // accept "inf", "nan" and hexadecimal forms.
    const size_t start = i;
    size_t digits = 0;

    while (i < s.size() && std::isdigit ((unsigned char) s[i]))
        ++i, ++digits;

    if (i < s.size() && s[i] == '.')
    {
        ++i;

        while (i < s.size() && std::isdigit ((unsigned char) s[i]))
            ++i, ++digits;
    }

    if (digits == 0)
        return 0.0;

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;

        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;

        // An exponent counts only when a digit follows it, so "1e" and "1e+" read as 1. "-2.5e3x"
        // stops at the "x", and "2.5e3" is converted and negated to -2500.
        if (j < s.size() && std::isdigit ((unsigned char) s[j]))
        {
            while (j < s.size() && std::isdigit ((unsigned char) s[j]))
                ++j;

            i = j;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars (s.data() + start, s.data() + i, value, std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
    {
        // Underflow reads as 0; overflow would be infinite, which no option can use.
        return 0.0;
    }

    if (result.ec != std::errc() || ! std::isfinite (value))
        return 0.0;

    return negative ? -value : value;
}

LaunchOptions parseLaunchOptions (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    const auto args = argumentsAsGiven (arguments);
    LaunchOptions options;

    const auto valueOf = [&args] (const char* option) { return getOptionValue (args, option); };
    const auto present = [&args] (const char* option) { return hasOption (args, option); };

    // Each value is read only when its option is present. A numeric option given without a value
    // therefore becomes 0 instead of keeping its default.
    if (present ("--screenshot"))
        options.screenshotFile = workingDirectory.getChildFile (valueOf ("--screenshot"));

    if (present ("--screenshot-width"))
        options.screenshotWidth = parseLeadingInt (valueOf ("--screenshot-width"));

    if (present ("--screenshot-height"))
        options.screenshotHeight = parseLeadingInt (valueOf ("--screenshot-height"));

    if (present ("--screenshot-scale"))
        options.screenshotScale = (float) parseLeadingDouble (valueOf ("--screenshot-scale"));

    if (present ("--data-suffix"))
        options.dataSuffix = valueOf ("--data-suffix");

    if (present ("--add-folder"))
    {
        const auto folder = valueOf ("--add-folder");
        // Resolving an empty name would give the working directory itself, so an option without a
        // value leaves addFolder empty.
        options.addFolder = folder.isEmpty() ? juce::File() : workingDirectory.getChildFile (folder);
    }

    options.enterTavro = present ("--enter-tavro");

    if (present ("--seek"))
        options.seekSeconds = parseLeadingDouble (valueOf ("--seek"));

    if (present ("--view"))
        options.view = valueOf ("--view");

    if (present ("--visual-preview"))
        options.visualPreview = valueOf ("--visual-preview");

    if (present ("--visual-layers"))
        options.visualLayers = valueOf ("--visual-layers");

    if (present ("--log-level"))
        options.logLevel = valueOf ("--log-level");

    // Comes after screenshotFile is set, because isScreenshotRun looks at that field.
    options.silent = present ("--silent") || options.isScreenshotRun();
    return options;
}

LaunchOptions parseLaunchOptions (const juce::String& commandLine, const juce::File& workingDirectory)
{
    // A command line in one text has its quotes still in it: each argument is trimmed and
    // unquoted here, as a shell would have done.
    auto arguments = juce::StringArray::fromTokens (commandLine, true);
    arguments.trim();
    // Repeated white space leaves empty tokens. They go before the quotes are stripped, so an
    // argument written as "" survives as an empty one.
    arguments.removeEmptyStrings();
    for (auto& argument : arguments)
        argument = argument.unquoted();
    return parseLaunchOptions (arguments, workingDirectory);
}

} // namespace tavro::app
