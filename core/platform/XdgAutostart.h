#pragma once

#include <string>

namespace tavro::app
{

/** Starting a program when the listener logs in, through an entry in the
    desktop's autostart folder: "$XDG_CONFIG_HOME/autostart/<id>.desktop",
    with ~/.config when XDG_CONFIG_HOME is unset, empty or not absolute.

    The folder is looked up on every call, so a changed environment takes
    effect at once. Not thread-safe; the owner calls it from one thread.
*/
class XdgAutostart
{
public:
    /** applicationId names the entry file; displayName goes into its Name key. */
    XdgAutostart (std::string applicationId, std::string displayName);

    /** The entry's full path; empty when there is no home folder to put it in. */
    std::string entryPath() const;

    /** True when the entry exists, its [Desktop Entry] group has a non-empty
        Exec key and it is not marked Hidden=true. Whatever program Exec names
        counts.
    */
    bool isEnabled() const;

    /** Writes the entry for the executable at the given full path, creating the
        folder when needed and replacing an earlier entry whole. False, with the
        reason in lastError(), when the path cannot be written into an entry
        (it holds a control character other than tab, line feed or carriage
        return) or the file cannot be written.
    */
    bool enable (const std::string& executablePath);

    /** Deletes the entry. True when no entry exists afterwards. */
    bool disable();

    /** Why the last enable or disable failed, fit for a log line: paths in it
        are redacted as the log's paths are.
    */
    const std::string& lastError() const { return lastErrorText; }

    /** The entry's text for the executable at the given path. */
    std::string entryText (const std::string& executablePath) const;

    /** The Exec value that runs the program at the given path with no
        arguments: the path as one quoted argument, with the escapes that
        desktop entries require ('"', '`', '$' and '\' escaped inside the
        quotes, '%' doubled, then the value's own escapes for '\', tab, line
        feed and carriage return).
    */
    static std::string execValue (const std::string& executablePath);

private:
    const std::string applicationId;
    const std::string displayName;
    std::string lastErrorText;
};

} // namespace tavro::app
