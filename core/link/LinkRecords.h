#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The device link's plain records and vocabularies. Their texts travel on the
// wire and are stored in the devices table, so they never change.
namespace tavro::app
{

enum class LinkDeviceType : int32_t
{
    windows = 0,
    ios = 1,
    android = 2,
    studio = 3,
    unknown = 4
};

// What a device may do. This program grants and announces receive only.
struct LinkPermissions
{
    bool receive = true;
    bool send = false;
    bool browse = false;
    bool notes = false;
    bool control = false;

    bool operator== (const LinkPermissions&) const = default;
};

enum class TransferState : int32_t
{
    offered = 0,
    accepted = 1,
    transferring = 2,
    verifying = 3,
    completed = 4,
    failed = 5,
    cancelled = 6,
    declined = 7
};

// One device, paired or only discovered.
struct DeviceRecord
{
    std::string id;                 // link id; 16 lower-case hex digits for this program
    std::string name;
    LinkDeviceType type = LinkDeviceType::unknown;
    std::string publicKey;          // empty for a device known only from announcements
    bool paired = false;            // stored, paired and not revoked
    int64_t lastSeenAt = 0;         // milliseconds since 1970 (UTC)
    LinkPermissions permissions;
};

// The content of one announce datagram.
struct LinkAnnouncement
{
    int32_t v = 1;
    std::string id;
    std::string name;
    LinkDeviceType type = LinkDeviceType::unknown;
    std::string caps;               // permission text
    int32_t port = 47754;
};

// A device heard announcing.
struct DiscoveredPeer
{
    DeviceRecord device;
    std::string address;            // sender's IP address as text
    int32_t port = 0;
    int64_t lastSeenMs = 0;
};

// The one pairing in progress.
struct PendingPairing
{
    uint64_t attempt = 0;           // this run's number of the pairing; a new hello or begin gets a new one
    std::string deviceId;
    std::string publicKey;
    std::string address;
    int32_t port = 0;
    std::string code;               // six digits
    DeviceRecord device;            // stored when the pairing completes
    bool localConfirmed = false;
    bool peerConfirmed = false;
};

// What a transfer says about the track it carries.
struct TransferManifest
{
    int32_t protocolVersion = 1;
    std::string trackId;
    std::string recordingId;
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    double durationSeconds = 0.0;
    std::optional<double> bpm;
    std::optional<std::string> musicalKey;
    std::string codec;
    double sampleRate = 0.0;        // Hz
    int32_t channels = 0;
    std::optional<int32_t> bitDepth;
    int64_t fileSizeBytes = 0;
    std::string sha256;             // 64 lower-case hex digits
    std::optional<std::string> artworkSha256;
    std::string sourceApplication;
    std::string sourceVersion;
    std::optional<std::string> projectId;
    std::optional<std::string> renderId;
    std::optional<std::string> renderVersion;
    std::optional<std::string> renderedAt;
};

// One transfer of this run.
struct LinkTransfer
{
    std::string id;
    std::string deviceId;
    TransferManifest manifest;      // empty for a received transfer
    TransferState state = TransferState::offered;
    int64_t bytesTransferred = 0;
    std::string error;
};

// What a pairing step that this side's user started is doing: beginning one
// with a nearby device, or confirming a code.
struct PairingActivity
{
    enum class Step
    {
        none,
        beginning,        // connecting to the device and waiting for its answer
        beginFailed,      // it could not be reached or did not answer as a player would
        confirming        // sending the confirmation and waiting for the other side
    };

    Step step = Step::none;
    std::string deviceId;
    std::string deviceName;
    std::string address;
    uint64_t attempt = 0;   // this run's number of the step: two steps for one device differ

    bool operator== (const PairingActivity&) const = default;
};

// "windows", "ios", "android", "studio"; "unknown" for every other value.
std::string linkDeviceTypeName (LinkDeviceType type);

// Exact, case-sensitive; every other text gives unknown.
LinkDeviceType parseLinkDeviceType (const std::string& text);

// The set flags' texts in the order receive, send, browse, notes, control,
// joined by ","; empty when no flag is set.
std::string formatLinkPermissions (const LinkPermissions& permissions);

// Each flag is set exactly when its text occurs anywhere in the input
// (case-sensitive substring). An empty input sets no flag, not the default.
LinkPermissions parseLinkPermissions (const std::string& text);

// The state's text; "offered" for 0 and for any value outside the table.
std::string transferStateName (TransferState state);

// The link's one-sentence description.
std::string linkFeatureText();

} // namespace tavro::app
