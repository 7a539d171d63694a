/*
 * Translates the link's enums and permission flags into their fixed texts, and device types and
 * permissions back again. The functions keep no state, and a value or text they do not know gets a
 * fallback instead of an error.
 */
#include "core/link/LinkRecords.h"

namespace tavro::app
{

std::string linkDeviceTypeName (LinkDeviceType type)
{
    switch (type)
    {
        case LinkDeviceType::windows: return "windows";
        case LinkDeviceType::ios:     return "ios";
        case LinkDeviceType::android: return "android";
        case LinkDeviceType::studio:  return "studio";
        // With no default label, a compiler that warns about switches can point out an enumerator
        // missing here.
        case LinkDeviceType::unknown: break;
    }

    return "unknown";
}

LinkDeviceType parseLinkDeviceType (const std::string& text)
{
    if (text == "windows") return LinkDeviceType::windows;
    if (text == "ios")     return LinkDeviceType::ios;
    if (text == "android") return LinkDeviceType::android;
    if (text == "studio")  return LinkDeviceType::studio;
    // The text "unknown" lands here too, so each name linkDeviceTypeName gives reads back as the
    // same type.
    return LinkDeviceType::unknown;
}

std::string formatLinkPermissions (const LinkPermissions& permissions)
{
    std::string text;

    const auto add = [&text] (bool set, const char* name)
    {
        if (! set)
            return;

        // The comma goes before each name but the first, so receive and notes give "receive,notes"
        // with nothing to trim.
        if (! text.empty())
            text += ',';

        text += name;
    };

    add (permissions.receive, "receive");
    add (permissions.send, "send");
    add (permissions.browse, "browse");
    add (permissions.notes, "notes");
    add (permissions.control, "control");
    return text;
}

LinkPermissions parseLinkPermissions (const std::string& text)
{
    // Searches the whole text instead of splitting it, so order and spacing do not matter: "notes,
    // send" sets both flags.
    const auto has = [&text] (const char* name) { return text.find (name) != std::string::npos; };

    LinkPermissions permissions;
    // Each flag is assigned, not just switched on, because receive starts out true and would
    // otherwise survive a text that lacks it.
    permissions.receive = has ("receive");
    permissions.send = has ("send");
    permissions.browse = has ("browse");
    permissions.notes = has ("notes");
    permissions.control = has ("control");
    return permissions;
}

std::string transferStateName (TransferState state)
{
    switch (state)
    {
        case TransferState::accepted:     return "accepted";
        case TransferState::transferring: return "transferring";
        case TransferState::verifying:    return "verifying";
        case TransferState::completed:    return "completed";
        case TransferState::failed:       return "failed";
        case TransferState::cancelled:    return "cancelled";
        case TransferState::declined:     return "declined";
        // Shares the final return with numbers outside the enum, which a cast can produce.
        case TransferState::offered:      break;
    }

    return "offered";
}

std::string linkFeatureText()
{
    return "Revir Oduv connects this PC to your phone over your own network. "
           "The protocol is defined and the transfer implementation arrives in a later release.";
}

} // namespace tavro::app
