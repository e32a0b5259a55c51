// SPDX-License-Identifier: MIT
#include "fake_portal.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <variant>

#include <unistd.h>

namespace glowdance::test {
namespace {

// Serves the portal's objects from one thread that owns the bus connection. A request is answered
// in two steps, as portals do: the method returns the path of a request object, and a Response
// signal from that path brings the result. The handlers read the script, note each call through
// Change() and answer through Respond(). Tests on other threads never touch the bus: they set
// atomic flags that the loop in Run() picks up, and read the record under the mutex, by Seen() or
// WaitFor().
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr auto WaitLimit = std::chrono::seconds(10);

using OptionValue = std::variant<std::string, std::uint32_t>;
using Options = std::map<std::string, OptionValue>;

// Reads an a{sv} dictionary and leaves the message just behind it. Strings and unsigned numbers
// are copied, since sd-bus's own text lives only as long as the message; values of other types are
// skipped so that the next entry can still be read.
Options ReadOptions(sd_bus_message* Message) {
    Options options;
    if (sd_bus_message_enter_container(Message, 'a', "{sv}") < 0) {
        return options;
    }
    while (sd_bus_message_enter_container(Message, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        sd_bus_message_read(Message, "s", &key);
        // For a variant, the contents are the signature of the value inside, which decides how it
        // has to be read.
        sd_bus_message_peek_type(Message, nullptr, &contents);
        const std::string type = contents != nullptr ? contents : "";
        if (type == "s") {
            const char* text = nullptr;
            sd_bus_message_read(Message, "v", "s", &text);
            options[key] = std::string(text);
        } else if (type == "u") {
            std::uint32_t number = 0;
            sd_bus_message_read(Message, "v", "u", &number);
            options[key] = number;
        } else {
            sd_bus_message_skip(Message, "v");
        }
        sd_bus_message_exit_container(Message);
    }
    sd_bus_message_exit_container(Message);
    return options;
}

// A key that is missing or holds another type gives an empty string.
std::string Text(const Options& Given, const std::string& Key) {
    const auto found = Given.find(Key);
    if (found == Given.end() || !std::holds_alternative<std::string>(found->second)) {
        return {};
    }
    return std::get<std::string>(found->second);
}

// A missing key gives no value rather than 0, so that the record can tell an option left out from
// one set to 0.
std::optional<std::uint32_t> Number(const Options& Given, const std::string& Key) {
    const auto found = Given.find(Key);
    if (found == Given.end() || !std::holds_alternative<std::uint32_t>(found->second)) {
        return std::nullopt;
    }
    return std::get<std::uint32_t>(found->second);
}

// Turns the caller's unique bus name into a path element, as the portal's request paths need it:
// ":1.42" loses its colon and becomes "1_42".
std::string SenderPart(sd_bus_message* Message) {
    std::string sender = sd_bus_message_get_sender(Message);
    sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return sender;
}

// With kind "request", sender ":1.42" and token "t1" this gives
// "/org/freedesktop/portal/desktop/request/1_42/t1". The caller can work out the same path
// beforehand and listen for the Response before it makes the call.
std::string ChildPath(const char* Kind, sd_bus_message* Message, const std::string& Token) {
    return std::string(PortalPath) + "/" + Kind + "/" + SenderPart(Message) + "/" + Token;
}

const sd_bus_vtable RemoteDesktopTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", FakePortal::GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableDeviceTypes", "u", FakePortal::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", FakePortal::CreateSession, 0),
    SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", FakePortal::SelectDevices, 0),
    SD_BUS_METHOD("Start", "osa{sv}", "o", FakePortal::Start, 0),
    SD_BUS_METHOD("NotifyKeyboardKeycode", "oa{sv}iu", "", FakePortal::NotifyKeyboardKeycode, 0),
    SD_BUS_METHOD("ConnectToEIS", "oa{sv}", "h", FakePortal::ConnectToEis, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable SessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", FakePortal::CloseSessionMethod, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable RequestTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", FakePortal::CloseRequestMethod, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable RegistryTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Register", "sa{sv}", "", FakePortal::Register, 0),
    SD_BUS_VTABLE_END,
};

// Data is the `this` that was given to sd_bus_add_object_vtable along with the table.
FakePortal& Self(void* Data) {
    return *static_cast<FakePortal*>(Data);
}

} // namespace

// Returns once the thread has either taken the name or given up, or after WaitLimit. Ready() tells
// which, so it has to be checked before use.
FakePortal::FakePortal(const std::string& Address, Script Plan) : script_(std::move(Plan)) {
    thread_ = std::thread([this, Address] { Run(Address); });
    WaitFor([this](const Record&) { return ready_ || stop_; });
}

// The loop sees stop_ on its next turn. The join has to come before the members go, because the
// thread uses them until it ends.
FakePortal::~FakePortal() {
    stop_ = true;
    thread_.join();
}

void FakePortal::Run(std::string Address) {
    // Setting stop_ ends the constructor's wait at once. The empty change is there only to wake
    // the waiter.
    const auto giveUp = [this] {
        stop_ = true;
        Change([](Record&) {});
    };
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, Address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        giveUp();
        sd_bus_unref(bus_);
        return;
    }
    sd_bus_slot* table = nullptr;
    sd_bus_slot* registry = nullptr;
    if (script_.HasRegistry &&
        sd_bus_add_object_vtable(bus_, &registry, PortalPath,
                                 "org.freedesktop.host.portal.Registry", RegistryTable, this) < 0) {
        giveUp();
    }
    // The object is added before the name is requested, so a caller that sees the name finds the
    // interface already served. Without HasRemoteDesktop only the name is taken.
    if ((script_.HasRemoteDesktop &&
         sd_bus_add_object_vtable(bus_, &table, PortalPath, "org.freedesktop.portal.RemoteDesktop",
                                  RemoteDesktopTable, this) < 0) ||
        sd_bus_request_name(bus_, PortalName, 0) < 0) {
        giveUp();
    } else {
        ready_ = true;
        Change([](Record&) {});
    }
    std::vector<sd_bus_slot*> sessions;
    while (!stop_) {
        // exchange() uses up each flag, so one call from a test acts once. An Answer() that is
        // picked up while no Start is held is lost, so a test should first wait until Start is in
        // the record.
        if (answer_.exchange(false)) {
            AnswerStart();
        }
        if (close_.exchange(false) && !sessionPath_.empty()) {
            sd_bus_emit_signal(bus_, sessionPath_.c_str(), "org.freedesktop.portal.Session",
                               "Closed", "a{sv}", 0);
        }
        // Only the name goes; the connection stays open and the loop keeps running.
        if (vanish_.exchange(false)) {
            sd_bus_release_name(bus_, PortalName);
        }
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0) {
            break;
        }
        if (processed == 0) {
            // The wait is in microseconds: at most 5 ms pass on an idle bus before the flags are
            // looked at again.
            sd_bus_wait(bus_, 5'000);
        }
    }
    sd_bus_slot_unref(table);
    sd_bus_slot_unref(registry);
    // Flushing first sends replies and signals that are still queued.
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
}

// Updates the record under the lock and then wakes every waiter. ready_ and stop_ are set before
// this is called, so a waiter cannot check them, miss the change and then sleep through the
// notification.
void FakePortal::Change(const std::function<void(Record&)>& Update) {
    {
        std::lock_guard lock(mutex_);
        Update(record_);
    }
    changed_.notify_all();
}

FakePortal::Record FakePortal::Seen() const {
    std::lock_guard lock(mutex_);
    return record_;
}

// Condition runs with the mutex held, so it must use the record it is given; calling Seen() from
// it would deadlock. The result is false if the condition still does not hold after WaitLimit.
bool FakePortal::WaitFor(const std::function<bool(const Record&)>& Condition) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WaitLimit, [&] { return Condition(record_); });
}

void FakePortal::Answer() {
    answer_ = true;
}

void FakePortal::CloseSession() {
    close_ = true;
}

void FakePortal::Vanish() {
    vanish_ = true;
}

void FakePortal::SetRestoreToken(std::string Token) {
    // AnswerStart() reads the token on the portal's thread under the same mutex. The script's
    // other fields need no lock, as nothing changes them after construction.
    std::lock_guard lock(mutex_);
    script_.RestoreToken = std::move(Token);
}

// Emits the Response signal: the code, then an a{sv} that Results fills with entries of its own,
// or leaves empty. It uses the bus connection, so it must run on the portal's thread.
void FakePortal::Respond(const std::string& Path, std::uint32_t Response,
                         const std::function<int(sd_bus_message*)>& Results) {
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus_, &signal, Path.c_str(), "org.freedesktop.portal.Request",
                              "Response");
    sd_bus_message_append(signal, "u", Response);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    Results(signal);
    sd_bus_message_close_container(signal);
    sd_bus_send(bus_, signal, nullptr);
    sd_bus_message_unref(signal);
}

int FakePortal::GetProperty(sd_bus*, const char*, const char*, const char* Property,
                            sd_bus_message* Reply, void* Data, sd_bus_error*) {
    // One handler serves both properties; any name other than "version" gets the device types.
    const Script& script = Self(Data).script_;
    Self(Data).Change([](Record& record) { ++record.PropertyReads; });
    return sd_bus_message_append(
        Reply, "u", std::string_view(Property) == "version" ? script.Version : script.DeviceTypes);
}

int FakePortal::CreateSession(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const Options options = ReadOptions(Message);
    const std::string request = ChildPath("request", Message, Text(options, "handle_token"));
    self.Change([](Record& record) {
        record.Calls.emplace_back("CreateSession");
        record.SessionClosed = false;
    });
    // The reply goes out before the Response, so the caller has the request's path when the result
    // arrives.
    sd_bus_reply_method_return(Message, "o", request.c_str());
    // A refusal carries no results and returns before any session object is made.
    if (self.script_.CreateResponse != 0) {
        self.Respond(request, self.script_.CreateResponse, [](sd_bus_message*) { return 0; });
        return 1;
    }
    self.sessionPath_ = ChildPath("session", Message, Text(options, "session_handle_token"));
    // Without a slot to hold it, the object stays on the bus for as long as the connection does.
    sd_bus_add_object_vtable(self.bus_, nullptr, self.sessionPath_.c_str(),
                             "org.freedesktop.portal.Session", SessionTable, Data);
    self.Respond(request, 0, [&self](sd_bus_message* m) {
        return sd_bus_message_append(m, "{sv}", "session_handle", "s", self.sessionPath_.c_str());
    });
    return 1;
}

int FakePortal::SelectDevices(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const char* session = nullptr;
    sd_bus_message_read(Message, "o", &session);
    const Options options = ReadOptions(Message);
    const std::string request = ChildPath("request", Message, Text(options, "handle_token"));
    self.Change([&](Record& record) {
        record.Calls.emplace_back("SelectDevices");
        record.Types = Number(options, "types");
        record.PersistMode = Number(options, "persist_mode");
        // Looks for the key itself, since Text() gives an empty string for a missing token as well
        // as for an empty one. The reset drops the token of an earlier call, so the record
        // describes the latest one.
        if (options.count("restore_token") != 0) {
            record.RestoreToken = Text(options, "restore_token");
        } else {
            record.RestoreToken.reset();
        }
    });
    sd_bus_reply_method_return(Message, "o", request.c_str());
    self.Respond(request, self.script_.SelectResponse, [](sd_bus_message*) { return 0; });
    return 1;
}

int FakePortal::Start(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const char* session = nullptr;
    const char* parent = nullptr;
    sd_bus_message_read(Message, "os", &session, &parent);
    const Options options = ReadOptions(Message);
    // Set even when the answer is not held, because AnswerStart() takes the path from here in both
    // cases.
    self.heldStartPath_ = ChildPath("request", Message, Text(options, "handle_token"));
    // The request object exists while the answer is awaited, and can be closed meanwhile.
    sd_bus_add_object_vtable(self.bus_, nullptr, self.heldStartPath_.c_str(),
                             "org.freedesktop.portal.Request", RequestTable, Data);
    self.Change([&](Record& record) {
        record.Calls.emplace_back("Start");
        record.ParentWindow = parent != nullptr ? parent : "";
    });
    sd_bus_reply_method_return(Message, "o", self.heldStartPath_.c_str());
    if (!self.script_.HoldStart) {
        self.AnswerStart();
    }
    return 1;
}

// Called from Start itself, or from the loop after Answer(). An empty path means that no Start is
// waiting, or that the caller has closed its request.
void FakePortal::AnswerStart() {
    if (heldStartPath_.empty()) {
        return;
    }
    std::string token;
    {
        std::lock_guard lock(mutex_);
        // A token is given only if the last SelectDevices asked for persistence: a mode left out
        // counts as 0 and gives none.
        if (record_.PersistMode.value_or(0) != 0) {
            token = script_.RestoreToken;
        }
    }
    // Taking the path out leaves it empty, so that one Start is answered only once.
    Respond(std::exchange(heldStartPath_, {}), script_.StartResponse, [&](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "{sv}", "devices", "u", script_.StartDevices);
        if (r >= 0 && !token.empty()) {
            r = sd_bus_message_append(m, "{sv}", "restore_token", "s", token.c_str());
        }
        return r;
    });
}

int FakePortal::NotifyKeyboardKeycode(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const char* session = nullptr;
    sd_bus_message_read(Message, "o", &session);
    // The options are not used, but have to be read to bring the message to the code and state
    // behind them.
    ReadOptions(Message);
    std::int32_t code = 0;
    std::uint32_t state = 0;
    sd_bus_message_read(Message, "iu", &code, &state);
    // Presses for another session, and those the script fails, return before the record is
    // changed, so Keycodes holds only accepted ones.
    if (self.sessionPath_ != session) {
        return sd_bus_reply_method_errorf(Message, "org.freedesktop.portal.Error.InvalidArgument",
                                          "no such session");
    }
    if (self.script_.FailPresses) {
        return sd_bus_reply_method_errorf(Message, "org.freedesktop.portal.Error.Failed",
                                          "the session no longer serves");
    }
    self.Change([&](Record& record) { record.Keycodes.push_back({code, state}); });
    // False when the script has no Forward or after StopForwarding(); the press is still recorded
    // and answered.
    const bool forward = self.script_.Forward && self.forwarding_;
    if (forward && self.script_.ForwardLate.count() > 0) {
        // The next call waits on the bus meanwhile, so the presses keep their order.
        const int answered = sd_bus_reply_method_return(Message, "");
        // Pushes the reply out before the sleep, so that the caller is not kept waiting for the
        // delay. The sleep holds up the portal's only thread, and with it the flags set by tests.
        sd_bus_flush(sd_bus_message_get_bus(Message));
        std::this_thread::sleep_for(self.script_.ForwardLate);
        self.script_.Forward(code, state);
        return answered;
    }
    if (forward) {
        self.script_.Forward(code, state);
    }
    return sd_bus_reply_method_return(Message, "");
}

int FakePortal::CloseSessionMethod(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const std::string path = sd_bus_message_get_path(Message);
    self.Change([&](Record& record) {
        record.ClosedSessions.push_back(path);
        // Closing an older session is listed too, but only the newest one sets SessionClosed.
        if (path == self.sessionPath_) {
            record.SessionClosed = true;
        }
    });
    return sd_bus_reply_method_return(Message, "");
}

int FakePortal::CloseRequestMethod(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const std::string path = sd_bus_message_get_path(Message);
    if (path == self.heldStartPath_) {
        self.heldStartPath_.clear(); // a closed request is never answered
    }
    self.Change([&](Record& record) { record.ClosedRequests.push_back(path); });
    return sd_bus_reply_method_return(Message, "");
}

int FakePortal::Register(sd_bus_message* Message, void* Data, sd_bus_error*) {
    const char* id = nullptr;
    sd_bus_message_read(Message, "s", &id);
    Self(Data).Change([&](Record& record) {
        record.RegisteredAppIds.emplace_back(id != nullptr ? id : "");
        // Both counts are snapshots of what came earlier: if the caller registers before anything
        // else, they are 0. They are taken even when the registry then refuses.
        record.CallsBeforeRegister = record.Calls.size();
        record.ReadsBeforeRegister = record.PropertyReads;
    });
    if (Self(Data).script_.RegistryRefuses) {
        return sd_bus_reply_method_errorf(Message, "org.freedesktop.portal.Error.Failed",
                                          "Could not register app ID: App info not found for '%s'",
                                          id != nullptr ? id : "");
    }
    return sd_bus_reply_method_return(Message, "");
}

} // namespace glowdance::test

namespace glowdance::test {

// The call is recorded before the checks, so refused ones appear in the record too. The script's
// EisSocket runs here, on the portal's thread, and must return a descriptor that this method may
// close.
int FakePortal::ConnectToEis(sd_bus_message* Message, void* Data, sd_bus_error*) {
    FakePortal& self = Self(Data);
    const char* session = nullptr;
    sd_bus_message_read(Message, "o", &session);
    self.Change([](Record& record) { record.Calls.emplace_back("ConnectToEIS"); });
    if (self.sessionPath_ != session) {
        return sd_bus_reply_method_errorf(Message, "org.freedesktop.portal.Error.InvalidArgument",
                                          "no such session");
    }
    if (!self.script_.EisSocket) {
        return sd_bus_reply_method_errorf(Message, "org.freedesktop.portal.Error.NotAllowed",
                                          "no EIS here");
    }
    const int fd = self.script_.EisSocket();
    const int r = sd_bus_reply_method_return(Message, "h", fd);
    // sd-bus puts a duplicate of the descriptor into the reply, so closing this one does not harm
    // the caller's and keeps it from leaking.
    close(fd);
    return r;
}

} // namespace glowdance::test
