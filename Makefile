# Two commands set everything up on a fresh machine:
#   make run   builds build/diskhop and starts it
#   make test  builds and runs every test (unit, screen harness, real disks, tmux)
BUILD      := build
TEST_BUILD := build/sanitize
BENCH_BUILD := build/bench
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_SECONDS ?= 60

.PHONY: all build run test bench fuzz clean dos install uninstall package

all: build

build:
	@cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) --target diskhop -j $(JOBS)

run: build
	./$(BUILD)/diskhop $(ARGS)

test: build dos
	@cmake -S . -B $(TEST_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DDISKHOP_SANITIZE=ON -DDISKHOP_TESTS=ON -DDISKHOP_BINARY=$(CURDIR)/$(BUILD)/diskhop \
	  -DDISKHOP_DOS_BUILD=$(CURDIR)/$(BUILD)/dos >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@sh tests/fuzz/fuzz.sh short
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@cmake -S . -B $(BENCH_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DDISKHOP_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) --target diskhop_bench -j $(JOBS)
	@./$(BENCH_BUILD)/bench/diskhop_bench

# DISKHOP.COM and DHTEST.COM for MS-DOS, in build/dos.
dos:
	@$(MAKE) --no-print-directory -f platform/dos/Dos.mk -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS (clang, in build/fuzz).
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) sh tests/fuzz/fuzz.sh long

clean:
	rm -rf $(BUILD)

# ---- Install and package. PREFIX (default /usr/local) and DESTDIR as usual:
#   make install [PREFIX=/usr/local] [DESTDIR=/scratch]
#   make uninstall [PREFIX=...] [DESTDIR=...]
#                    removes what make install put there with the same values,
#                    as the record it left in PREFIX/share/doc/diskhop lists
#                    it; needs nothing of build/
#   make package     builds build/diskhop_<version>_<arch>.deb
PREFIX ?= /usr/local

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@cmake -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -DMANIFEST=$(BUILD)/install_manifest.txt \
	  -P cmake/InstallRecord.cmake

uninstall:
	@cmake -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/Uninstall.cmake

package: build
	@cd $(BUILD) && cpack -G DEB
# ---- end of install and package
