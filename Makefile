# Kubalto: `make run` opens the window (or, without a display, runs the
# headless search); `make test` builds everything and runs every test,
# including a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# Both install what they need first (Debian packages, through apt-get).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ make libgtest-dev qt6-base-dev xvfb xauth x11-utils \
            libopenmpi-dev openmpi-bin \
            fonts-dejavu-core fonts-liberation imagemagick locales clang-format
APT_GET  := apt-get -o DPkg::Lock::Timeout=600

.PHONY: all deps configure build test test-release test-asan run bench clean format format-check

all: build

# Installs the packages that are missing (nothing when all are there).
deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO $(APT_GET) update -q && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO $(APT_GET) install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKUBALTO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test: format-check test-release test-asan

run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  if [ -x $(BUILD)/bin/kubalto ]; then exec $(BUILD)/bin/kubalto; fi; \
	  echo "the window is not built yet: running the headless search instead"; \
	else \
	  echo "no display found (DISPLAY and WAYLAND_DISPLAY are unset): running the headless search instead"; \
	fi; \
	$(BUILD)/bin/kubalto-search --default-seeds --max-cubes 10

bench: build
	$(BUILD)/bin/kubalto-search bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails on the first file that `make format` would change.
format-check: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')
