/*
 * Implements a scripted wave-output service for tests. Headers written to an open device queue
 * back to back on a sample clock that only Advance moves, and each comes back (its samples
 * appended to Played, a done notification posted) once the clock reaches its end. Open hands out
 * the address of a per-device record as the handle and keeps the record in FLive until Close;
 * every header call looks it up through Find and returns MMSYSERR_INVALHANDLE when it is not
 * there. Scriptable calls count themselves first, then take their scripted result before changing
 * any flag or queue, so a scripted failure is counted but leaves the state as it was.
 */
#include "FakeWaveOut.h"

#include <algorithm>

TFakeWaveOut::TFakeWaveOut() = default;
TFakeWaveOut::~TFakeWaveOut() = default;

MMRESULT TFakeWaveOut::Take(std::deque<MMRESULT>& results) {
    // An empty script means success; each call consumes one entry, so scripting {X, 0} fails only
    // the first call and lets the second through.
    if (results.empty()) return MMSYSERR_NOERROR;
    const MMRESULT r = results.front();
    results.pop_front();
    return r;
}

TFakeWaveOut::TOpen* TFakeWaveOut::Find(HWAVEOUT handle) {
    const auto it = FLive.find(handle);
    return it == FLive.end() ? nullptr : it->second.get();
}

size_t TFakeWaveOut::Queued() const {
    size_t n = 0;
    for (const auto& [handle, open] : FLive) n += open->Queue.size();
    return n;
}

void TFakeWaveOut::Advance(uint64_t samples) {
    FNow += samples;
    for (auto& [handle, open] : FLive)
        while (!open->Queue.empty() && open->Queue.front().End <= FNow) {
            const TWaveHeader* h = open->Queue.front().Header;
            const auto* samples = reinterpret_cast<const int16_t*>(h->lpData);
            // dwBufferLength is in bytes, so halving it gives the int16 samples appended to
            // Played.
            Played.insert(Played.end(), samples, samples + h->dwBufferLength / sizeof(int16_t));
            PostDone(open->Receiver, open->Context, open->Queue.front().Header);
            open->Queue.pop_front();
        }
}

void TFakeWaveOut::Fail(const TOutputFault& fault) {
    for (auto& [handle, open] : FLive) {
        PostFault(open->Receiver, open->Context, fault);
        // The fault goes out first, then a done for every held header in write order; the emptied
        // queue lets Close succeed afterwards.
        for (const TQueued& q : open->Queue) PostDone(open->Receiver, open->Context, q.Header);
        open->Queue.clear();
    }
}

void TFakeWaveOut::Gap(const TUnderrun& underrun) {
    for (auto& [handle, open] : FLive) PostUnderrun(open->Receiver, open->Context, underrun);
}

void TFakeWaveOut::ChangeDevices(std::vector<TDevice> devices) {
    Devices = std::move(devices);
    if (FDevicesChanged) FDevicesChanged();
}

uint32_t TFakeWaveOut::NumDevs() { return static_cast<uint32_t>(Devices.size()); }

MMRESULT TFakeWaveOut::DevCaps(uint32_t device, std::string& name) {
    if (device >= Devices.size()) return MMSYSERR_BADDEVICEID;
    if (Devices[device].CapsResult != MMSYSERR_NOERROR) return Devices[device].CapsResult;
    name = Devices[device].Name;
    return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveOut::QueryFormat(uint32_t device, const TWaveFormat&) {
    if (device >= Devices.size()) return MMSYSERR_BADDEVICEID;
    return Devices[device].FormatResult;
}

MMRESULT TFakeWaveOut::Open(HWAVEOUT* handle, int32_t device, const TWaveFormat&, IWaveOutReceiver* receiver,
                            QObject* context) {
    ++Opens;
    OpenedDevices.push_back(device);
    FLastOpenFailed = false;
    // The call is counted and its device recorded before the scripted result is taken, so failed
    // opens show up too; FLastOpenFailed decides what OpenErrorDetail and OpenProblem report.
    if (const MMRESULT r = Take(OpenResults); r != MMSYSERR_NOERROR) {
        FLastOpenFailed = true;
        return r;
    }
    auto open = std::make_unique<TOpen>();
    open->Receiver = receiver;
    open->Context = context;
    // The record's address is the handle; only this service turns it back.
    const HWAVEOUT h = reinterpret_cast<HWAVEOUT>(open.get());
    FLive[h] = std::move(open);
    // Taken after the insert, so it counts the device just opened.
    MaxLiveDevices = std::max(MaxLiveDevices, LiveDevices());
    *handle = h;
    PostOpen(receiver, context);
    return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveOut::PrepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    ++Prepares;
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (const MMRESULT r = Take(PrepareResults); r != MMSYSERR_NOERROR) return r;
    // Only the flag changes; Write refuses headers without it with WAVERR_UNPREPARED.
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveOut::Write(HWAVEOUT handle, TWaveHeader* header) {
    ++Writes;
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    // The checks run in this order, so a scripted write failure is only reached for a prepared
    // header that is not queued, and it leaves the flags untouched.
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    if (const MMRESULT r = Take(WriteResults); r != MMSYSERR_NOERROR) return r;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    // Back to back: it starts when the one before it ends, or now.
    const uint64_t start = open->Queue.empty() ? FNow : std::max(FNow, open->Queue.back().End);
    open->Queue.push_back({header, start + header->dwBufferLength / sizeof(int16_t)});
    Written.push_back(header);
    return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveOut::UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    ++Unprepares;
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    // A header stays rejected while its WHDR_INQUEUE flag is set, whether or not the clock has
    // passed it.
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    if (const MMRESULT r = Take(UnprepareResults); r != MMSYSERR_NOERROR) return r;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveOut::Reset(HWAVEOUT handle) {
    ++Resets;
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    // Every held header comes back at once, in write order; the clock is left where it is and
    // Reset is not scripted.
    for (const TQueued& q : open->Queue) PostDone(open->Receiver, open->Context, q.Header);
    open->Queue.clear();
    return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveOut::Close(HWAVEOUT handle) {
    ++Closes;
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    // Close refuses while headers are held; Reset or Advance must return them first.
    if (!open->Queue.empty()) return WAVERR_STILLPLAYING;
    if (const MMRESULT r = Take(CloseResults); r != MMSYSERR_NOERROR) return r;
    PostClose(open->Receiver, open->Context);
    // Erasing destroys the record, so the handle is unknown to Find from here on.
    FLive.erase(handle);
    return MMSYSERR_NOERROR;
}
