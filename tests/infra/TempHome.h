/*
 * Redirects the home, data and config folders by changing the process's environment, and undoes it
 * on destruction. The environment is shared by the whole process, so objects that overlap must be
 * destroyed in reverse order, and no other thread should read or set variables meanwhile.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavro::test
{

/** A temporary folder that HOME and the XDG data and config variables point
    into for the lifetime of the object; the previous values come back after.
*/
class TempHome
{
public:
    TempHome()
        : root (juce::File::createTempFile ("tavro-home"))
    {
        root.createDirectory();
        // Reads all old values before the first is changed, in the order of variables, so that the
        // destructor can pair them by index.
        for (const char* name : variables)
            saved.push_back (readVariable (name));
        setVariable ("HOME", root.getFullPathName());
        setVariable ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName());
        setVariable ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName());
    }

    ~TempHome()
    {
        for (size_t i = 0; i < saved.size(); ++i)
        {
            // An empty optional means the variable was not set, which differs from being set to an
            // empty text.
            if (saved[i])
                ::setenv (variables[i], saved[i]->c_str(), 1);
            else
                ::unsetenv (variables[i]);
        }
        root.deleteRecursively();
    }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    const juce::File& folder() const { return root; }
    juce::File localBase() const     { return root.getChildFile ("data"); }
    juce::File roamingBase() const   { return root.getChildFile ("config"); }

    static void setVariable (const char* name, const juce::String& value) { ::setenv (name, value.toRawUTF8(), 1); }

private:
    static std::optional<std::string> readVariable (const char* name)
    {
        // Copied at once, because a later setenv may invalidate the pointer.
        if (const char* value = std::getenv (name))
            return std::string (value);
        return std::nullopt;
    }

    static constexpr const char* variables[] = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME" };

    juce::File root;
    std::vector<std::optional<std::string>> saved;
};

} // namespace tavro::test
