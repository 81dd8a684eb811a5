# DiskHop's build. Two commands set everything up on a fresh machine:
#   make run     builds build/diskhop and starts it (ARGS='...' passes options)
#   make test    builds and runs every test (unit, screen harness, real disks,
#                tmux, install, package, DOS under dosbox and DOSBox-X,
#                the real kernel)
# and further:
#   make         builds build/diskhop
#   make check   the fast tests: all but the real kernel's, the DOS scenarios,
#                install and package, and fuzzing; TESTS=PATTERN runs instead
#                every test whose name matches (ctest -R): make check TESTS=TypeAhead
#   make bench   the copy benchmark of build/diskhop (bench/README.md);
#                BENCH_DIR, BENCH_PAIRS (9) and BENCH_MIB ("256 1024") set
#                where, how many pairs and what sizes
#   make fuzz    each fuzz target for FUZZ_SECONDS (60)
#   make dos     build/dos/DISKHOP.COM for MS-DOS
#   make install, make uninstall   PREFIX (/usr/local) and DESTDIR as usual;
#                uninstall takes the values install was given
#   make package build/diskhop_<version>_<arch>.deb
#   make clean   removes build/
#   make help    prints this
# JOBS (default: the number of processors) is how many compilers and tests
# run at once: make test JOBS=2.
BUILD      := build
TEST_BUILD := build/sanitize
BENCH_BUILD := build/bench
BENCH_DIR   ?= $(CURDIR)/$(BENCH_BUILD)/files
BENCH_PAIRS ?= 9
BENCH_MIB   ?= 256 1024
# Ninja where it is installed. The shell decides when the recipe runs, after
# `make` has installed the build's packages (ninja-build among them).
GENERATOR   = $$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo 'Unix Makefiles')
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_SECONDS ?= 60
TESTS ?=

.PHONY: all build run test check bench fuzz clean dos install uninstall package help

all: build

# The packages the build needs (.ci/build-packages) and those the tests use
# (.ci/packages) are installed first where they are missing and may be
# (tools/install-packages.sh: Debian's as root or with sudo that asks no
# password).
build:
	@sh tools/install-packages.sh .ci/build-packages
	@cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) --target diskhop -j $(JOBS)

run: build
	./$(BUILD)/diskhop $(ARGS)

# The test build (with the sanitizers), made and brought up to date.
define build-tests
	@sh tools/install-packages.sh .ci/packages
	@cmake -S . -B $(TEST_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DDISKHOP_SANITIZE=ON -DDISKHOP_WERROR=ON -DDISKHOP_TESTS=ON \
	  -DDISKHOP_BINARY=$(CURDIR)/$(BUILD)/diskhop -DDISKHOP_DOS_BUILD=$(CURDIR)/$(BUILD)/dos \
	  -DDISKHOP_NPM_MODULES=$(CURDIR)/$(BUILD)/npm/node_modules >/dev/null
	@echo "make $@: building the tests in $(TEST_BUILD) (its output: $(TEST_BUILD)/build.log)"
	@cmake --build $(TEST_BUILD) -j $(JOBS) >$(TEST_BUILD)/build.log 2>&1 || \
	  { cat $(TEST_BUILD)/build.log; echo "make $@: the tests did not build"; exit 1; }
endef

test: build dos
	$(build-tests)
	@sh tests/fuzz/fuzz.sh short
	@user=0; sh tests/run_as_user.sh $(TEST_BUILD) $(JOBS) || user=$$?; \
	  sh tests/run_tests.sh $(TEST_BUILD) $(JOBS) && exit $$user

check: build
	$(build-tests)
	@sh tests/run_tests.sh $(TEST_BUILD) $(JOBS) $(if $(TESTS),-R '$(TESTS)',-LE 'uml|dos|install|fuzz')

# The program measured is build/diskhop as `make` builds it; the driver in
# build/bench is a program of its own.
# A build folder configured for another source (the benchmark's earlier
# in-tree build) is configured anew.
bench: build
	@grep -qsx 'CMAKE_HOME_DIRECTORY:INTERNAL=$(CURDIR)/bench' $(BENCH_BUILD)/CMakeCache.txt || \
	  rm -rf $(BENCH_BUILD)/CMakeCache.txt $(BENCH_BUILD)/CMakeFiles
	@cmake -S bench -B $(BENCH_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) >$(BENCH_BUILD)/build.log 2>&1 || \
	  { cat $(BENCH_BUILD)/build.log; echo "make bench: the benchmark did not build"; exit 1; }
	@./$(BENCH_BUILD)/diskhop_bench $(CURDIR)/$(BUILD)/diskhop "$(BENCH_DIR)" $(BENCH_PAIRS) $(BENCH_MIB)

# DISKHOP.COM and DHTEST.COM for MS-DOS, in build/dos.
dos:
	@$(MAKE) --no-print-directory -f platform/dos/Dos.mk -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS (clang, in build/fuzz).
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) sh tests/fuzz/fuzz.sh long

clean:
	rm -rf $(BUILD)

# The comment block at the top of this file.
help:
	@sed -n '/^#/!q; s/^# \{0,1\}//p' $(firstword $(MAKEFILE_LIST))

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

# A refusal shows as its one line of reason, without cmake's own report.
uninstall:
	@out=$$(cmake -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/Uninstall.cmake 2>&1) && \
	  { [ -z "$$out" ] || printf '%s\n' "$$out"; } || \
	  { printf '%s\n' "$$out" | grep '^make uninstall: ' || printf '%s\n' "$$out"; exit 1; }

package: build
	@cd $(BUILD) && cpack -G DEB
# ---- end of install and package
