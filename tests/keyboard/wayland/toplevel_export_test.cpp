// SPDX-License-Identifier: MIT
#include "keyboard/wayland/toplevel_export.h"

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace glowdance {
namespace {

// A compositor of the test's own, on one end of a socket pair, serving on a thread: a
// wl_compositor for surfaces and the versions of xdg-foreign's exporter it is told to offer.
// Each export is answered with a handle that names the version; what the client asked is
// logged. Requests go through a dispatcher of its own: the server header of the protocol's
// first version cannot be compiled as C++ (a request there is named `export`).
class ForeignCompositor {
public:
    ForeignCompositor(bool OffersV1, bool OffersV2) : display_(wl_display_create()) {
        wl_global_create(display_, &wl_compositor_interface, 1, &globals_[0], Bind);
        if (OffersV1) {
            wl_global_create(display_, &zxdg_exporter_v1_interface, 1, &globals_[1], Bind);
        }
        if (OffersV2) {
            wl_global_create(display_, &zxdg_exporter_v2_interface, 1, &globals_[2], Bind);
        }
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 ||
            wl_client_create(display_, ends[0]) == nullptr) {
            throw std::runtime_error("the test compositor found no client");
        }
        clientEnd_ = ends[1];
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 10);
                wl_display_flush_clients(display_);
            }
        });
    }

    ~ForeignCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }

    ForeignCompositor(const ForeignCompositor&) = delete;
    ForeignCompositor& operator=(const ForeignCompositor&) = delete;

    /// The client's end of the connection, for wl_display_connect_to_fd (which takes it).
    [[nodiscard]] int ClientEnd() const { return clientEnd_; }

    /// What the client asked of the exporters, in order: "export HANDLE", "withdraw HANDLE"
    /// and "destroy exporter vN".
    [[nodiscard]] std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    struct Global {
        ForeignCompositor* Self;
        const wl_interface* Interface;
    };

    void Record(std::string Line) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(Line));
    }

    static void Bind(wl_client* Client, void* Data, std::uint32_t Version, std::uint32_t Id) {
        auto* global = static_cast<Global*>(Data);
        wl_resource* resource =
            wl_resource_create(Client, global->Interface, static_cast<int>(Version), Id);
        wl_resource_set_dispatcher(resource, Dispatch, global, global, nullptr);
    }

    // Every request of every object: the compositor's create_surface, a surface's destroy, an
    // exporter's destroy and export, an exported object's destroy.
    static int Dispatch(const void* Data, void* Target, std::uint32_t Opcode, const wl_message*,
                        wl_argument* Arguments) {
        auto* resource = static_cast<wl_resource*>(Target);
        const auto* global = static_cast<const Global*>(Data);
        ForeignCompositor& self = *global->Self;
        const wl_interface* interface = global->Interface;
        wl_client* client = wl_resource_get_client(resource);
        const std::string version = interface == &zxdg_exporter_v1_interface ? "v1" : "v2";
        if (interface == &wl_compositor_interface) {
            if (Opcode == 0) { // create_surface
                wl_resource* surface =
                    wl_resource_create(client, &wl_surface_interface, 1, Arguments[0].n);
                wl_resource_set_dispatcher(surface, Dispatch, &self.surfaces_, &self.surfaces_,
                                           nullptr);
            }
        } else if (interface == &wl_surface_interface) {
            if (Opcode == 0) { // destroy
                wl_resource_destroy(resource);
            }
        } else if (interface == &zxdg_exporter_v1_interface ||
                   interface == &zxdg_exporter_v2_interface) {
            if (Opcode == 0) {
                self.Record("destroy exporter " + version);
                wl_resource_destroy(resource);
            } else if (Opcode == 1) { // export, export_toplevel: new id, then the surface
                Global* exported = interface == &zxdg_exporter_v1_interface ? &self.exportedV1_
                                                                            : &self.exportedV2_;
                wl_resource* handleOwner =
                    wl_resource_create(client, exported->Interface, 1, Arguments[0].n);
                const std::string handle = version + "-handle-" + std::to_string(++self.handles_);
                self.handleOf_[handleOwner] = handle;
                wl_resource_set_dispatcher(handleOwner, Dispatch, exported, exported, nullptr);
                self.Record("export " + handle);
                wl_resource_post_event(handleOwner, 0, handle.c_str());
            }
        } else if (Opcode == 0) { // an exported object's destroy
            self.Record("withdraw " + self.handleOf_[resource]);
            wl_resource_destroy(resource);
        }
        return 0;
    }

    wl_display* display_;
    std::array<Global, 3> globals_{Global{this, &wl_compositor_interface},
                                   Global{this, &zxdg_exporter_v1_interface},
                                   Global{this, &zxdg_exporter_v2_interface}};
    Global surfaces_{this, &wl_surface_interface};
    Global exportedV1_{this, &zxdg_exported_v1_interface};
    Global exportedV2_{this, &zxdg_exported_v2_interface};
    int handles_ = 0;
    std::map<wl_resource*, std::string> handleOf_;
    int clientEnd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// The program's side: a connection to the compositor with the exporters bound as the backend
// binds them from the registry, and a surface for the window.
class Client {
public:
    explicit Client(ForeignCompositor& Compositor)
        : display_(wl_display_connect_to_fd(Compositor.ClientEnd())) {
        if (display_ == nullptr) {
            throw std::runtime_error("no connection to the test compositor");
        }
        registry_ = wl_display_get_registry(display_);
        static constexpr wl_registry_listener Listener{OnGlobal, OnGlobalRemove};
        wl_registry_add_listener(registry_, &Listener, this);
        wl_display_roundtrip(display_);
        if (compositor_ == nullptr) {
            throw std::runtime_error("the test compositor offers no wl_compositor");
        }
    }

    ~Client() {
        Export.Release();
        for (wl_surface* surface : surfaces_) {
            wl_surface_destroy(surface);
        }
        wl_compositor_destroy(compositor_);
        wl_registry_destroy(registry_);
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    wl_surface* NewSurface() {
        surfaces_.push_back(wl_compositor_create_surface(compositor_));
        return surfaces_.back();
    }

    std::string ParentWindow(void* Surface) {
        return Export.ParentWindow(Surface, [this] { return wl_display_roundtrip(display_) >= 0; });
    }

    /// Makes sure the compositor has handled every request sent so far.
    void Roundtrip() { wl_display_roundtrip(display_); }

    ToplevelExport Export;

private:
    static void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Name,
                         const char* Interface, std::uint32_t) {
        auto& self = *static_cast<Client*>(Data);
        if (self.Export.Bind(Registry, Name, Interface)) {
            return;
        }
        if (std::strcmp(Interface, wl_compositor_interface.name) == 0) {
            self.compositor_ = static_cast<wl_compositor*>(
                wl_registry_bind(Registry, Name, &wl_compositor_interface, 1));
        }
    }
    static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::vector<wl_surface*> surfaces_;
};

// The second version where it is offered, the first where only it is (mutter 43), nothing where
// neither is: the portal's question then goes without a parent window.
TEST(ToplevelExport, NamesTheWindowThroughTheVersionTheCompositorOffers) {
    struct Case {
        bool OffersV1;
        bool OffersV2;
        int Version;
        const char* Parent;
    };
    const Case cases[] = {
        {true, false, 1, "wayland:v1-handle-1"},
        {false, true, 2, "wayland:v2-handle-1"},
        {true, true, 2, "wayland:v2-handle-1"},
        {false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "v1 offered: " << c.OffersV1 << ", v2 offered: " << c.OffersV2);
        ForeignCompositor compositor(c.OffersV1, c.OffersV2);
        Client client(compositor);
        EXPECT_EQ(client.Export.Version(), c.Version);
        wl_surface* window = client.NewSurface();
        EXPECT_EQ(client.ParentWindow(window), c.Parent);
        EXPECT_EQ(client.ParentWindow(window), c.Parent) << "asked again";
        const std::vector<std::string> exported =
            c.Version == 0 ? std::vector<std::string>{}
                           : std::vector<std::string>{std::string("export ") + (c.Parent + 8)};
        EXPECT_EQ(compositor.Log(), exported) << "one export for the window, however often asked";
    }
}

// A window whose surface changed (the toolkit made it anew) is exported anew, the old handle
// withdrawn; at the end what was exported goes before the exporters, in either version.
TEST(ToplevelExport, ANewSurfaceIsExportedAnewAndEverythingIsWithdrawnAtTheEnd) {
    for (const int version : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        ForeignCompositor compositor(version == 1, version == 2);
        const std::string v = "v" + std::to_string(version);
        {
            Client client(compositor);
            EXPECT_EQ(client.ParentWindow(client.NewSurface()), "wayland:" + v + "-handle-1");
            EXPECT_EQ(client.ParentWindow(client.NewSurface()), "wayland:" + v + "-handle-2");
            EXPECT_EQ(client.ParentWindow(nullptr), "") << "no window, no name";
            client.Export.Release();
            EXPECT_EQ(client.Export.Version(), 0);
            EXPECT_EQ(client.ParentWindow(client.NewSurface()), "") << "nothing after the end";
            client.Roundtrip();
        }
        EXPECT_EQ(compositor.Log(), (std::vector<std::string>{
                                        "export " + v + "-handle-1", "withdraw " + v + "-handle-1",
                                        "export " + v + "-handle-2", "withdraw " + v + "-handle-2",
                                        "destroy exporter " + v}));
    }
}

} // namespace
} // namespace glowdance
