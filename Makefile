# The two everyday commands: `make play` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build configure play test asan bench install deb clean

PREFIX ?= /usr/local

all: build

configure:
	@tools/install-build-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Plays the door in local mode in this terminal, in ./play with the sample
# files. Builds the door alone: no test, and no need of GoogleTest.
play: configure
	cmake --build $(BUILD) -j $(JOBS) --target velko
	mkdir -p play
	test -f play/VELKO.CFG || cp examples/VELKO.CFG play/
	test -f play/TAVVOL.ANS || cp examples/TAVVOL.ANS play/ 2>/dev/null || true
	cd play && ../$(BUILD)/velko VELKO.CFG LOCAL

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DVELKO_SANITIZE=ON $(CMAKE_ARGS)"

# One table of figures, each beside its peer from the same run; libvterm
# (the emulator's peer) is installed first when it is missing.
bench:
	@tools/install-bench-deps || echo "make bench: libvterm could not be installed; its figures are left out" >&2
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target velko $(notdir $(basename $(wildcard bench/*.cpp))) >/dev/null
	@tools/bench-table $(BUILD) $(notdir $(basename $(wildcard bench/*.cpp)))

# Builds only what it installs: the programs, with their manual pages, the
# samples (share/velko/examples) and the guide (share/doc/velko).
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

# The Debian package, built in build-deb with the distribution's flags
# (needs dpkg-dev); the .deb is left in build-deb/.
DEB_BUILD ?= build-deb
deb:
	JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" tools/make-deb $(DEB_BUILD)

# Builds the libFuzzer targets with clang in build-fuzz and runs them all at
# once for FUZZ_SECONDS each (fuzz/run.sh prints each result).
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = emulator dropfile config lockout datafiles input inputline league
.PHONY: fuzz
fuzz:
	tools/install-fuzz-deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVELKO_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build build-asan $(DEB_BUILD)

# Minutes, not part of `make test`: eight nodes against one data directory
# (SOAK_SECONDS, default 180), and the door killed 1,000 times in its writes.
.PHONY: soak crashtest
soak: build
	cmake --build $(BUILD) --target velko-soak -j $(JOBS)
	./$(BUILD)/velko-soak

crashtest: build
	cmake --build $(BUILD) --target velko-crashtest -j $(JOBS)
	./$(BUILD)/velko-crashtest
