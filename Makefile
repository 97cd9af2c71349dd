# The two everyday commands: `make play` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build play test asan bench install clean

PREFIX ?= /usr/local

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Plays the door in local mode in this terminal, in ./play with the sample files.
play: build
	mkdir -p play
	test -f play/VELKO.CFG || cp examples/VELKO.CFG play/
	test -f play/TAVVOL.ANS || cp examples/TAVVOL.ANS play/ 2>/dev/null || true
	cd play && ../$(BUILD)/velko VELKO.CFG LOCAL

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS=-DVELKO_SANITIZE=ON

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target $(notdir $(basename $(wildcard bench/*.cpp)))
	@for b in $(notdir $(basename $(wildcard bench/*.cpp))); do ./$(BUILD)/$$b; done

install: build
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

clean:
	rm -rf build build-asan
