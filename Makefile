# Quellmora Desktop. `make demo` and `make test` set up everything on a fresh Debian 12 machine.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= 2
# The test build whose windows WebKitWebDriver can drive: end-to-end tests and app benchmarks.
E2E_BUILD ?= build-e2e
E2E_RUN := tests/e2e/run_e2e_test.sh
E2E_APP := $(E2E_BUILD)/quellmora-desktop
# The whole app under AddressSanitizer and UBSan, automation on: make test runs the native tests
# and the desktop and end-to-end tests against it.
ASAN_BUILD ?= build-asan
# Any finding ends the process that made it and leaves a report here; the run fails unless the
# folder stays empty, which also catches processes whose exit status no test reads.
SANITIZER_REPORTS := $(CURDIR)/$(ASAN_BUILD)/sanitizer-reports
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$(SANITIZER_REPORTS)/asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_REPORTS)/ubsan \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0
CHECK_REPORTS := tests/sanitizers/check_reports.sh $(SANITIZER_REPORTS)
SOAK_SAMPLES ?= 200000
# `make install`: where to (PREFIX) and into which staging root (DESTDIR, empty for the system).
PREFIX ?= /usr/local
DESTDIR ?=
# Builds in other folders (sanitizers, the automation build, a fresh clone) share ccache's results.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# Build and test dependencies, all from Debian.
APT_PACKAGES := build-essential cmake ninja-build pkg-config ccache git \
  libasio-dev nlohmann-json3-dev libgtest-dev libicu-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libglib2.0-dev \
  dbus dbus-daemon dbus-x11 python3 python3-dbus python3-gi python3-bleak \
  xvfb xauth openbox xcompmgr xdotool wmctrl x11-utils imagemagick webkit2gtk-driver \
  fonts-noto-cjk chromium at-spi2-core
# The streaming outputs: HTTP and WebSocket server (libsoup 3), OSC sender (liblo).
APT_PACKAGES += libsoup-3.0-dev liblo-dev
# The overlay on Wayland compositors that offer the layer shell.
APT_PACKAGES += libgtk-layer-shell-dev
# Installing and packaging: icons rendered from the SVG, the package and its checks.
APT_PACKAGES += librsvg2-bin dpkg-dev desktop-file-utils appstream lintian
# Wayland tests: headless compositors, with and without Xwayland.
APT_PACKAGES += weston sway xwayland
# libFuzzer and its FuzzedDataProvider header: the harnesses in fuzz/ (make fuzz, corpus replays).
# Clang 16 is the first of Debian's that compiles libstdc++'s std::expected.
APT_PACKAGES += clang-16 libclang-rt-16-dev
# xmllint: exported TCX is validated against its schema in the recording tests.
APT_PACKAGES += libxml2-utils
# The desktop's event sounds (the sound theme's "dialog-warning") with an alert.
APT_PACKAGES += libcanberra-dev

.PHONY: all deps ui build e2e-build asan-build test test-native test-sanitizers test-ui test-e2e run demo bench clean \
  install package fuzz

all: build

deps: .deps-stamp ui/node_modules/.package-lock.json

.deps-stamp: Makefile
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get -o DPkg::Lock::Timeout=900 update -qq && \
	  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq $$missing; \
	fi
	@command -v node >/dev/null || { echo "Node.js 20 or later is needed (node)"; exit 1; }
	@touch $@

ui/node_modules/.package-lock.json: ui/package-lock.json .deps-stamp
	cd ui && npm ci --no-audit --no-fund

ui: deps
	cd ui && npm run build

$(BUILD)/build.ninja: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: ui $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS)

e2e-build: ui
	cmake -S . -B $(E2E_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLMORA_AUTOMATION=ON >/dev/null
	cmake --build $(E2E_BUILD) -j$(JOBS) --target quellmora-desktop virtual_pointer

asan-build: ui
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQUELLMORA_SANITIZE=address -DQUELLMORA_AUTOMATION=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# Every test: native (core, backends, shell, real windows), sanitizers, front end, and the whole
# app end to end under AddressSanitizer.
test: build
	$(MAKE) test-native test-sanitizers test-ui test-e2e

test-native:
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The portable core's tests under ThreadSanitizer (it takes GLib's own locks for races, so only
# code that runs outside GLib), then every native test under AddressSanitizer with UBSan but the
# simulator's own tests (Python: nothing of ours to check) and those that need the whole desktop.
test-sanitizers: asan-build
	cmake -S . -B $(BUILD)-thread -G Ninja -DQUELLMORA_SANITIZE=thread \
	  -DQUELLMORA_WITH_GTK=OFF -DQUELLMORA_WITH_BLUEZ=OFF >/dev/null
	cmake --build $(BUILD)-thread -j$(JOBS) --target async_tests ble_core_tests
	cd $(BUILD)-thread && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j$(JOBS) -R '^(async|ble_core)_tests|^[A-Z]'
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	status=0; (cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j$(JOBS) \
	  -LE 'e2e|desktop' -E '^bluez_simulator$$') || status=$$?; \
	$(CHECK_REPORTS) || status=1; exit $$status

test-ui: ui
	cd ui && npm test
	cd ui && npx playwright test

# The whole app, its AddressSanitizer build, on virtual desktops and driven through WebKitWebDriver
# against the simulated BlueZ; the app checks for leaks when a test ends it. The flood test bounds
# the heap of the app's own allocator, which the sanitizer replaces, so it runs on the plain build.
test-e2e: asan-build e2e-build
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	status=0; (cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -L 'e2e|desktop' \
	  -E '^e2e_flood$$') || status=$$?; \
	$(CHECK_REPORTS) || status=1; \
	(cd $(E2E_BUILD) && ctest --output-on-failure -R '^e2e_flood$$') || status=1; exit $$status

# What is installed is what data/CMakeLists.txt and the program's install rule list.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, under $(BUILD).
package: build
	tools/package/build-deb $(BUILD)

run: build
	./$(BUILD)/quellmora-desktop

# With a display the app runs there; without one the test build, which a script can drive, shows
# the app at work on a virtual screen and saves a screenshot of it.
demo: build
	@if [ -n "$$DISPLAY" ]; then tools/demo/run-demo $(BUILD)/quellmora-desktop; \
	else $(MAKE) --no-print-directory e2e-build && tools/demo/run-demo $(E2E_APP); fi

# Benchmark programs, then the whole app's figures (the soak alone takes SOAK_SAMPLES / 50 s), and
# last the one table of the headline figures beside where they started and their targets.
NATIVE_BENCHES := core_sample_bench measurement_hrv_bench outputs_bench http_soak_bench scan_list_bench \
  recording_bench
bench: build e2e-build
	cmake --build $(BUILD) -j$(JOBS) --target $(NATIVE_BENCHES) bluez_notify_bench
	@for b in $(NATIVE_BENCHES); do echo "== $$b"; $(BUILD)/bench/$$b; done
	$(E2E_RUN) bench/footprint_bench.py $(E2E_APP)
	$(E2E_RUN) --sim-args=--stamp bench/latency_bench.py $(E2E_APP)
	$(E2E_RUN) --sim-args=--stamp bench/soak_bench.py $(E2E_APP) --samples $(SOAK_SAMPLES)
	$(E2E_RUN) bench/hidden_pages_bench.py $(E2E_APP)
	$(E2E_RUN) bench/flood_bench.py $(E2E_APP)
	$(E2E_RUN) bench/table_bench.py $(E2E_APP) --notify-bench $(BUILD)/bench/bluez_notify_bench

# Each libFuzzer harness of fuzz/ for FUZZ_SECONDS, under AddressSanitizer and UBSan. New inputs
# go to $(FUZZ_BUILD)/corpus; crashes to $(FUZZ_BUILD)/findings. `make test` replays fuzz/corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS := measurement command_args bluez_properties device_info unicode_dedupe records_json \
  advertised_heart_rate recording_lines
fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQUELLMORA_FUZZ=ON \
	  -DQUELLMORA_SANITIZE=address -DQUELLMORA_WITH_GTK=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(FUZZERS:%=%_fuzzer)
	mkdir -p $(FUZZ_BUILD)/findings
	for name in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name && \
	  $(FUZZ_BUILD)/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/$$name- $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name \
	    || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(BUILD)-thread $(ASAN_BUILD) $(E2E_BUILD) $(FUZZ_BUILD) ui/dist .deps-stamp
