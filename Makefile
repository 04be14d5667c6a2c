# braxmoor: `make demo` runs an import on a ready-made example, `make test` builds and runs every test.
BUILD ?= build
PREFIX ?= /usr/local
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test sanitize tsan demo bench programs install uninstall package fuzz clean

all: build

deps:
	@scripts/ensure-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DBRAX_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# The suites whose code runs on more than one thread (write-behind in the purge, the pack and the
# import, the console flushers, the commit's side-by-side flushes, the freeing child), under
# ThreadSanitizer; the end-to-end tests among them run the instrumented binary.
tsan: deps
	cmake -S . -B $(BUILD)-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAX_TSAN=ON
	cmake --build $(BUILD)-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --test-dir $(BUILD)-tsan --output-on-failure \
	  -j $(JOBS) -R 'BlockStream|Pack|Folder|Terminal|Hostile|BridgeE2e|FileFlush|Flusher|HeldFiles|WriteBehind|ImportEndToEnd|ImportRecoveryE2e|BuiltInUnpack'

# Every fuzz target for FUZZ_SECONDS each, FUZZ_JOBS side by side (not part of `make test`);
# prints executions and findings per target, corpora and findings in fuzz-out/.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAX_FUZZ=ON
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	@FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The demo builds only what it runs: the program, braxstate, the data files, the packet maker.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target braxmoor braxstate braxdata make_packet
	@scripts/demo.sh $(BUILD)

bench: build
	@bench/run.sh $(BUILD)

# What install and package carry: the two programs, the data files (the manual pages are sources).
programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target braxmoor braxstate braxdata

install:
	@scripts/ensure-deps.sh programs
	@$(MAKE) --no-print-directory programs
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what `make install PREFIX=...` put there, by the list it wrote, and the directories it
# made once they are empty.
uninstall:
	cmake "-DPREFIX=$(PREFIX)" -P cmake/uninstall.cmake

# A Debian package (build/braxmoor_VERSION_ARCH.deb) of what `make install` puts under /usr.
package:
	@scripts/ensure-deps.sh package
	@$(MAKE) --no-print-directory programs
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
