/*
 * Checks the command lines built for opening a folder or a link by reading the argument arrays,
 * where an empty array means the request was turned down.
 */
#include "ui/SystemOpener.h"

#include <gtest/gtest.h>

using tavro::app::ui::SystemOpener;

TEST (SystemOpener, PassesAPathAsOneArgumentWithoutAShell)
{
    juce::TemporaryFile scratch;
    // A shell would act on the spaces, the semicolon and $(id); an exact match in two arguments
    // shows the path was passed through untouched.
    const auto folder = scratch.getFile().getSiblingFile ("tavro opener; touch pwned $(id)");
    ASSERT_TRUE (folder.createDirectory());

    const auto command = SystemOpener::commandFor (folder);
    ASSERT_EQ (command.size(), 2);
    EXPECT_EQ (command[0], juce::String ("xdg-open"));
    EXPECT_EQ (command[1], folder.getFullPathName());
    folder.deleteRecursively();

    // The same File gives a command above and none here, so existence is checked per call.
    EXPECT_TRUE (SystemOpener::commandFor (folder).isEmpty());   // gone
    EXPECT_TRUE (SystemOpener::commandFor (juce::File()).isEmpty());
}

TEST (SystemOpener, OpensOnlyWebAndMailLinks)
{
    EXPECT_EQ (SystemOpener::commandForLink ("https://example.test/a b")[1], juce::String ("https://example.test/a b"));
    EXPECT_EQ (SystemOpener::commandForLink (" mailto:someone@example.test ").size(), 2);
    EXPECT_EQ (SystemOpener::commandForLink ("HTTP://example.test").size(), 2);

    // "https:" has an accepted scheme but nothing after it.
    for (const auto* refused : { "file:///etc/passwd", "--help", "-x", "javascript:alert(1)", "", "https:", "example.test" })
        EXPECT_TRUE (SystemOpener::commandForLink (refused).isEmpty()) << refused;

    EXPECT_FALSE (SystemOpener::openLink ("ftp://example.test"));
}
