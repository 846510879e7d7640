/*
 * Browses mDNS for Cast services and turns the answers into receivers, on the calling thread. The
 * loop in discover() alternates between advance(), which starts, times out and releases lookups,
 * and poll(), after which the library runs the callbacks that fill in an Instance. Callbacks only
 * record results and leave deallocation to advance(), so no ref is freed while its own callback
 * runs. An instance needs a resolve (identity, port, target) and then an address query before it
 * counts as found. On success the browse and the search it fills pass to the caller in the
 * returned handle.
 */
#include "cast/dnssd_platform.h"

#include "base/seconds_to_duration.h"
#include "cast/browse_verdict.h"
#include "cast/network_cast_receiver.h"

#include <dns_sd.h>

#include <arpa/inet.h>
#include <poll.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>

namespace reelhome {

namespace {

using Clock = std::chrono::steady_clock;

// Each resolve and address lookup gets this long, inside the overall time,
// so one silent device cannot use up the whole search.
constexpr std::chrono::milliseconds step_limit{3000};

// Longer searches are cut here, which also keeps every poll timeout within
// an int of milliseconds.
constexpr std::chrono::hours longest_search{1};

const char* const cast_service_type = "_googlecast._tcp";

void keep_compat_warning_quiet()
{
    // Avahi's compatibility layer prints a warning on first use unless told
    // not to; this program writes no log.
    static std::once_flag once;
    // call_once makes searches that start at the same moment wait until the variable is set, so
    // none reaches the library before it.
    std::call_once(once, [] { qputenv("AVAHI_COMPAT_NOWARN", "1"); });
}

// One announced service on its way from waiting through resolving and querying to done; a failure
// or a time-out leads to dropped instead. Its address is the callback context of its lookups, so
// it must not move while ref is set.
struct Instance {
    enum class Stage { waiting, resolving, querying, done, dropped };

    std::string name;
    std::string regtype;
    std::string domain;
    std::uint32_t interface_index = 0;
    Stage stage = Stage::waiting;
    DNSServiceRef ref = nullptr;
    // Meaningful only while a lookup is open; advance() sets it again for the second lookup, so a
    // device may take up to two step limits.
    Clock::time_point step_deadline{};
    // Set by the lookup callbacks and read by advance(), which then closes the ref outside the
    // callback.
    bool step_finished = false;
    std::string target;
    DiscoveredReceiver info;
};

struct Search {
    // Held by pointer so that growth of the vector, when on_browse adds an entry, leaves the
    // addresses given to open lookups valid.
    std::vector<std::unique_ptr<Instance>> instances;
    BrowseVerdict verdict;

    Search() = default;
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search()
    {
        // Covers the exits from discover() by exception, where lookups may still be open; after a
        // normal return their refs are already null.
        for (auto& instance : instances)
            if (instance->ref)
                DNSServiceRefDeallocate(instance->ref);
    }
};

// Keeps the browse running after discover() returns. The browse's callback
// context is the search it fills, so the handle owns that search and ends
// the browse before the search goes: no callback can reach freed memory.
class BrowseHandle : public DiscoveryHandle {
public:
    BrowseHandle() : _search(std::make_unique<Search>()) {}
    ~BrowseHandle() override { stop(); }
    BrowseHandle(const BrowseHandle&) = delete;
    BrowseHandle& operator=(const BrowseHandle&) = delete;

    DNSServiceErrorType start();
    DNSServiceRef ref() const { return _ref; }
    Search& search() { return *_search; }

    void stop() override
    {
        // Nulling the ref makes a second call harmless, which matters because the destructor calls
        // stop() again after an explicit one.
        if (_ref) {
            DNSServiceRefDeallocate(_ref);
            _ref = nullptr;
        }
    }

private:
    std::unique_ptr<Search> _search;
    DNSServiceRef _ref = nullptr;
};

// Gives nullopt when the key is absent or has no value. The bytes are copied, as the TXT data
// belongs to the library and lasts only for the callback.
std::optional<QByteArray> txt_value(std::uint16_t length, const unsigned char* txt, const char* key)
{
    std::uint8_t value_length = 0;
    const void* value = TXTRecordGetValuePtr(length, txt, key, &value_length);
    if (!value)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(value), value_length);
}

void DNSSD_API on_browse(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interface_index, DNSServiceErrorType error,
                         const char* name, const char* regtype, const char* domain, void* context)
{
    auto* search = static_cast<Search*>(context);
    if (error != kDNSServiceErr_NoError) {
        // Recorded rather than thrown, because this runs beneath the C library's frames;
        // discover() asks the verdict after each round of polling.
        search->verdict.note(error);
        return;
    }
    for (auto& known : search->instances) {
        // The interface is left out of the comparison, so a device announced on both Ethernet and
        // Wi-Fi gives one entry, looked up on the interface that reported it first.
        if (known->name == name && known->domain == domain) {
            // A withdrawn service is only marked here; advance() frees its lookup in the next
            // round. One that is already done keeps its result.
            if (!(flags & kDNSServiceFlagsAdd) && known->stage != Instance::Stage::done)
                known->stage = Instance::Stage::dropped;
            return;
        }
    }
    if (!(flags & kDNSServiceFlagsAdd))
        return;
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    instance->regtype = regtype;
    instance->domain = domain;
    instance->interface_index = interface_index;
    search->instances.push_back(std::move(instance));
}

DNSServiceErrorType BrowseHandle::start()
{
    const DNSServiceErrorType error =
        DNSServiceBrowse(&_ref, 0, kDNSServiceInterfaceIndexAny, cast_service_type, nullptr, on_browse, _search.get());
    if (error != kDNSServiceErr_NoError)
        _ref = nullptr;
    return error;
}

void DNSSD_API on_resolve(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType error, const char*,
                          const char* host_target, std::uint16_t port_network_order, std::uint16_t txt_length,
                          const unsigned char* txt, void* context)
{
    auto* instance = static_cast<Instance*>(context);
    // Set on failure too; advance() tests for dropped before it looks at this flag, so a failed
    // resolve never goes on to the address query.
    instance->step_finished = true;
    if (error != kDNSServiceErr_NoError) {
        instance->stage = Instance::Stage::dropped;
        return;
    }
    const std::optional<QByteArray> id = txt_value(txt_length, txt, "id");
    const QString uuid = id ? cast_uuid_from_txt(*id) : QString();
    if (uuid.isEmpty()) {
        instance->stage = Instance::Stage::dropped;  // no identity to address it by
        return;
    }
    instance->info.uuid = uuid;
    const std::optional<QByteArray> name = txt_value(txt_length, txt, "fn");
    // Without an "fn" entry the service instance name stands in, so the receiver still has
    // something to show.
    instance->info.friendly_name = name ? QString::fromUtf8(*name) : QString::fromUtf8(instance->name.c_str());
    if (const std::optional<QByteArray> model = txt_value(txt_length, txt, "md"))
        instance->info.model_name = QString::fromUtf8(*model);
    // The library hands over the port in network byte order: 8009 is 0x1F49, which a little-endian
    // machine would otherwise read as 0x491F, or 18719.
    instance->info.port = ntohs(port_network_order);
    instance->target = host_target ? host_target : "";
}

void DNSSD_API on_address(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType error, const char*,
                          std::uint16_t rrtype, std::uint16_t, std::uint16_t length, const void* data, std::uint32_t,
                          void* context)
{
    auto* instance = static_cast<Instance*>(context);
    // Anything but a four-byte A record is ignored without finishing the step, so the query stays
    // open for a usable answer until its deadline.
    if (error != kDNSServiceErr_NoError || rrtype != kDNSServiceType_A || length != 4)
        return;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, data, text, sizeof text))
        return;
    instance->info.host = QString::fromLatin1(text);
    instance->step_finished = true;
}

void release(Instance& instance)
{
    if (instance.ref) {
        DNSServiceRefDeallocate(instance.ref);
        instance.ref = nullptr;
    }
}

// Moves an instance on to its next lookup once the current one answered or
// ran out of time. Never called from inside a callback of the same ref.
void advance(Instance& instance, Clock::time_point now)
{
    using Stage = Instance::Stage;
    if (instance.stage == Stage::waiting) {
        instance.step_finished = false;
        if (DNSServiceResolve(&instance.ref, 0, instance.interface_index, instance.name.c_str(),
                              instance.regtype.c_str(), instance.domain.c_str(), on_resolve,
                              &instance) != kDNSServiceErr_NoError) {
            // A failed start leaves no valid ref, and a null one keeps release() and ~Search from
            // deallocating it.
            instance.ref = nullptr;
            instance.stage = Stage::dropped;
            return;
        }
        instance.stage = Stage::resolving;
        instance.step_deadline = now + step_limit;
        return;
    }
    if (instance.stage == Stage::dropped) {
        release(instance);
        return;
    }
    if (instance.stage != Stage::resolving && instance.stage != Stage::querying)
        return;
    if (!instance.step_finished) {
        if (now >= instance.step_deadline) {
            release(instance);
            instance.stage = Stage::dropped;
        }
        return;
    }
    // The finished lookup is closed first, because ref is about to be reused for the next one.
    release(instance);
    if (instance.stage == Stage::querying) {
        instance.stage = Stage::done;
        return;
    }
    instance.step_finished = false;
    if (DNSServiceQueryRecord(&instance.ref, 0, instance.interface_index, instance.target.c_str(), kDNSServiceType_A,
                              kDNSServiceClass_IN, on_address, &instance) != kDNSServiceErr_NoError) {
        instance.ref = nullptr;
        instance.stage = Stage::dropped;
        return;
    }
    instance.stage = Stage::querying;
    instance.step_deadline = now + step_limit;
}

}  // namespace

// Said in terms of what the user can do about it: the error code alone tells
// nobody that a system service is missing.
std::string mdns_unavailable_message()
{
#ifdef __APPLE__
    return "Reelhome could not search the network for TVs. macOS lets it do so only with the Local Network "
           "permission: turn Reelhome on in System Settings \u2192 Privacy & Security \u2192 Local Network, "
           "then press Refresh.";
#else
    return "Reelhome finds TVs through avahi-daemon, the system's service for discovering devices on the "
           "network, and avahi-daemon is not running. Start it with \u201csudo systemctl enable --now "
           "avahi-daemon\u201d, or run Setup Reelhome.command, which installs and starts it; then press Refresh.";
#endif
}

// Trims and lower-cases the id, and adds dashes only to 32 bare hex digits:
// "0123456789ABCDEF0123456789ABCDEF" becomes "01234567-89ab-cdef-0123-456789abcdef". Other text,
// such as an id that already has dashes, is returned without further change, and empty input stays
// empty, which makes on_resolve drop the device.
QString cast_uuid_from_txt(const QByteArray& id)
{
    const QString text = QString::fromUtf8(id).trimmed().toLower();
    const bool plain_hex = text.size() == 32 && std::all_of(text.begin(), text.end(), [](QChar c) {
                               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                           });
    if (!plain_hex)
        return text;
    // The canonical text form, so that it matches however the id is shown.
    return text.mid(0, 8) + u'-' + text.mid(8, 4) + u'-' + text.mid(12, 4) + u'-' + text.mid(16, 4) + u'-' +
           text.mid(20);
}

DnsSdPlatform::DnsSdPlatform(CastSessionTiming timing) : _timing(timing) {}

DiscoveryResult DnsSdPlatform::discover(std::chrono::steady_clock::duration timeout)
{
    keep_compat_warning_quiet();
    // A negative timeout counts as zero, which ends the loop before the first poll and returns no
    // devices.
    const auto deadline = Clock::now() + std::clamp<Clock::duration>(timeout, Clock::duration::zero(), longest_search);

    auto handle = std::make_unique<BrowseHandle>();
    if (handle->start() != kDNSServiceErr_NoError)
        throw std::runtime_error(mdns_unavailable_message());
    const DNSServiceRef browse = handle->ref();
    Search& search = handle->search();

    for (;;) {
        const auto now = Clock::now();
        for (auto& instance : search.instances)
            advance(*instance, now);
        if (now >= deadline)
            break;

        std::vector<pollfd> fds{{DNSServiceRefSockFD(browse), POLLIN, 0}};
        // Runs parallel to fds with the browse at index 0. Refs are released only in advance(), so
        // those collected here stay valid through the processing loop below.
        std::vector<DNSServiceRef> refs{browse};
        auto wake = deadline;
        for (auto& instance : search.instances) {
            if (!instance->ref)
                continue;
            fds.push_back({DNSServiceRefSockFD(instance->ref), POLLIN, 0});
            refs.push_back(instance->ref);
            // Wakes for the nearest deadline: with 10 s left overall and a lookup due in 3 s, poll
            // waits at most 3 s, so a silent device is dropped on time.
            wake = std::min(wake, instance->step_deadline);
        }
        // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the deadline
        // passed.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        // An interrupted poll just starts another round; other errors end the search with the
        // devices found so far.
        if (ready < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Only a failure of the browse itself ends the search; a lookup that fails here is
            // left to its step deadline.
            if (DNSServiceProcessResult(refs[i]) != kDNSServiceErr_NoError && i == 0)
                throw std::runtime_error(
                    "Lost the connection to the system's mDNS service while searching for "
                    "Cast devices");
        }
        if (const std::optional<std::string> failure = search.verdict.failure())
            throw std::runtime_error(*failure);
    }

    DiscoveryResult result;
    for (auto& instance : search.instances) {
        // The search lives on inside the handle, so lookups cut off by the deadline are closed
        // here. Their devices are left out, as they may lack an address.
        release(*instance);
        if (instance->stage == Instance::Stage::done)
            result.devices.push_back(std::make_shared<NetworkCastReceiver>(instance->info, _timing));
    }
    // Moving the handle leaves the Search at the same heap address, so the running browse keeps a
    // valid context.
    result.handle = std::move(handle);
    return result;
}

}  // namespace reelhome
