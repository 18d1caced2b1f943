// A pointer for a headless wlroots compositor, which has no input device of its own: it offers the
// virtual-pointer protocol, and with this device on its seat the clients get pointer events.
// Reads commands from standard input, one a line: "motion DX DY", "press", "release"; answers each
// with "done" once the compositor has handled it.
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The protocol's interfaces, as far as this device uses them (requests in the protocol's order).
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// A request's opcode is its index in this array, so requests that are never sent keep their place:
// without "motion_absolute" and "axis", "frame" would no longer be 4. In the signatures "u" is an
// unsigned integer and "f" a fixed-point number.
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes}, {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes}, {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},
};
const wl_interface kPointerInterface = {"zwlr_virtual_pointer_v1", 1, 5,
                                        kPointerRequests,          0, nullptr};
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kPointerInterface};
// "?on" is a seat that may be null, followed by the new object's id; kCreateTypes gives the
// interfaces in the same order.
const wl_message kManagerRequests[] = {{"create_virtual_pointer", "?on", kCreateTypes}};
const wl_interface kManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, kManagerRequests, 0, nullptr};

enum Request : uint32_t { kMotion = 0, kButton = 2, kFrame = 4 };
constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT

struct Globals {
  wl_proxy* manager = nullptr;
  wl_seat* seat = nullptr;
};

// Runs during the first round trip in main(). It binds version 1, the version described above, and
// keeps the first seat if there are several.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, kManagerInterface.name) == 0)
    globals->manager =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{on_global, on_global_remove};

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days of the clock.
uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Returns false, with nothing sent, for an unknown command, an empty line or a motion without two
// numbers. Wayland's fixed-point numbers count 256ths: "motion 5 -3" sends 1280 and -768.
bool send(wl_proxy* pointer, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "motion") {
    double dx = 0, dy = 0;
    if (!(words >> dx >> dy)) return false;
    wl_proxy_marshal_flags(pointer, kMotion, nullptr, 1, 0, now_ms(), wl_fixed_from_double(dx),
                           wl_fixed_from_double(dy));
  } else if (command == "press" || command == "release") {
    uint32_t state =
        command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
    wl_proxy_marshal_flags(pointer, kButton, nullptr, 1, 0, now_ms(), kLeftButton, state);
  } else {
    return false;
  }
  // Marks the end of one group of pointer events, so each command forms a group of its own.
  wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
  return true;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "virtual_pointer: no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  // The globals are announced in answer to the registry request; this waits until they have been
  // handled.
  wl_display_roundtrip(display);
  if (!globals.manager) {
    std::fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointers\n");
    return 1;
  }
  // Opcode 0 is create_virtual_pointer. The seat may be null, and the last nullptr holds the place
  // of the new id, which libwayland fills in.
  auto* pointer =
      wl_proxy_marshal_flags(globals.manager, 0, &kPointerInterface, 1, 0, globals.seat, nullptr);
  wl_display_roundtrip(display);
  // std::endl flushes, without which a reader at the other end of a pipe could wait forever.
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (!send(pointer, line)) {
      std::fprintf(stderr, "virtual_pointer: cannot read %s\n", line.c_str());
      return 1;
    }
    // Fails when the connection is lost or the compositor reports a protocol error, so "done" is
    // not printed then.
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "done" << std::endl;
  }
  wl_display_disconnect(display);
  return 0;
}
