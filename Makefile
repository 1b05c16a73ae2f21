# Top-level entry points. `make run` and `make test` install whatever Debian
# packages are missing, configure, build and then start the program or run
# every test.
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES := build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools \
	libgl-dev libsqlite3-dev sqlite3 libsimpleini-dev libgtest-dev libgmock-dev \
	libbenchmark-dev fonts-liberation clang libclang-rt-dev xvfb xauth poppler-utils \
	unrtf cups printer-driver-cups-pdf tango-icon-theme tzdata openbox imagemagick \
	sshfs openssh-server libpq-dev postgresql-15 xdotool x11-utils \
	debhelper dpkg-dev lintian desktop-file-utils appstream man-db

.PHONY: deps configure build run test asan bench fuzz format clean install deb

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./tools/run-demo.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# Installs the suite with its CMake install rules (PREFIX, and DESTDIR to stage).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Debian packages of the working tree, built with dpkg-buildpackage into
# build-deb/ and checked with lintian: `apt install ./build-deb/lum-*.deb`.
deb: deps
	DEB_JOBS=$(JOBS) ./tools/build-deb.sh build-deb

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLUM_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900 -LE package

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUM_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./tools/run-bench.sh build-bench

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	./tools/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

format:
	find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz build-deb
