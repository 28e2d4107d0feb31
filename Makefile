# The two commands: `make run` builds and starts the animation, `make test`
# builds and passes the whole test suite. Everything else is a step of those,
# but `check`, the quick loop before each commit. `make help` lists the
# targets, each with the `##` line above its rule: every target has one.
# This file holds what a person types; each pipeline's rules are in the file
# beside its folder, included at the end: the program's tests (tests/), the
# benchmarks (bench/), the release, the Debian packages, the container image,
# the APT repository and the site (ship/).

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
ARGS     ?=
PREFIX   ?= /usr/local
DESTDIR  ?=

# The Debian package's tests build it (build-essential and debhelper, with the
# rest of debian/control's Build-Depends), check it with lintian and
# hardening-check (devscripts); piuparts and blhc check unstable's build
# (lintian and reprotest run in roots of unstable).
TEST_PACKAGES = libgtest-dev libgmock-dev libbenchmark-dev groff-base mandoc dpkg-dev lintian devscripts \
                tmux valgrind zsh fish screen build-essential debhelper piuparts blhc
# What `check` needs besides g++, CMake and make.
CHECK_PACKAGES = libgtest-dev clang-format

# Debian's release architectures (scripts/architectures), the first this
# machine's: each as debian-name=GNU-triple, and as debian-name=platform of
# the container image; the triples whose tests `test-cross` runs under qemu.
# ARCH_ROWS and RELEASE_ROWS: the rows of that table and of Debian's releases
# (scripts/debian-releases), a word each, `|` between the fields. Every make
# reads them, make check's too, so one awk reads both tables and make picks
# the fields: arch_field N,ROW is field N of ROW (1 the Debian name, 2 the
# triple, ...), release_field the same of a release (ship/debs/debs.mk).
ARCHITECTURES   = scripts/architectures
DEBIAN_TABLE    = scripts/debian-releases
TABLE_ROWS      := $(shell awk -v OFS='|' 'FNR == 1 { header = 0 } /^\#/ || !NF { next } !header++ { next } \
                     { $$1 = $$1; print FILENAME "|" $$0 }' $(ARCHITECTURES) $(DEBIAN_TABLE))
ARCH_ROWS       := $(patsubst $(ARCHITECTURES)|%,%,$(filter $(ARCHITECTURES)|%,$(TABLE_ROWS)))
RELEASE_ROWS    := $(patsubst $(DEBIAN_TABLE)|%,%,$(filter $(DEBIAN_TABLE)|%,$(TABLE_ROWS)))
arch_field      = $(word $(1),$(subst |, ,$(2)))
release_field   = $(arch_field)
RELEASE_TARGETS := $(foreach row,$(ARCH_ROWS),$(call arch_field,1,$(row))=$(call arch_field,2,$(row)))
IMAGE_PLATFORMS := $(foreach row,$(ARCH_ROWS),$(call arch_field,1,$(row))=$(call arch_field,6,$(row)))
CROSS_TARGETS   := $(strip $(foreach row,$(ARCH_ROWS),$(if $(filter yes,$(call arch_field,5,$(row))),$(call arch_field,2,$(row)))))

# What `install` puts under PREFIX (`make installed` lists it); the install
# and package tests keep this list in step with the CMake install rules.
INSTALLED = bin/glyphfall share/man/man6/glyphfall.6 share/bash-completion/completions/glyphfall \
            share/zsh/vendor-completions/_glyphfall share/fish/vendor_completions.d/glyphfall.fish

# The version, as CMakeLists.txt gives it.
VERSION  := $(shell awk '/^project/ { for (i = 1; i < NF; i++) if ($$i == "VERSION") print $$(i + 1) }' CMakeLists.txt)
DIST      = $(BUILD)/dist
DEB       = $(BUILD)/deb
DEBS      = $(BUILD)/debs
MATRIX    = $(BUILD)/matrix
GATE_TIMES = $(abspath $(BUILD)/gate-times)

CONFIGURE = cmake -S . -Wno-dev
TESTS     = ctest --output-on-failure --timeout 600 -j $(JOBS) --test-dir

.PHONY: all help run build check time-check test test-packages install uninstall installed clean

## the default: the same as build
all: build

## build the program in build/release (Release, hardened)
build:
	$(CONFIGURE) -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DGLYPHFALL_TESTS=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

# The program runs as the terminal's foreground job, so Ctrl-C reaches it and
# not make (scripts/foreground says why).
## build and start the animation; options in ARGS='-r 42 -s 20'; Ctrl-C ends it
run: build
	scripts/foreground $(BUILD)/release/glyphfall $(ARGS)

## list the targets, each with what it does
help:
	@scripts/make-help $(firstword $(MAKEFILE_LIST))

# The quick loop, before each commit: the native build with warnings as
# errors (incremental, in $(BUILD)/check), its unit and end-to-end tests, the
# format check, the targets' help, the paths that the docs and the rules
# name (tests/tools/check_paths.sh) and the lines too long for lintian
# (tests/tools/check_line_length.sh). It installs nothing, so it needs no
# root and no network: missing packages are named. Nothing that drives other
# programs, builds packages, cross builds, containers or a browser: that is
# for `test`. Each step redoes only what changed: CMake runs again when the
# Makefile did (the build runs it when a CMakeLists.txt does), the format
# check takes the files changed since it last passed, the help check runs
# when a makefile or a script did. The end-to-end tests mostly wait for the
# program, so ctest runs eight tests to a processor. TEST=regex runs only the
# tests whose names match (ctest -R), the other steps as ever.
# scripts/time-check times it.
CHECK_OPTIONS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHFALL_WERROR=ON -DGLYPHFALL_TOOL_TESTS=OFF
# Ninja where it is installed: after a one-line change it builds on a third
# less processor time than make. A build folder keeps its generator.
CHECK_GENERATOR = $(if $(wildcard $(BUILD)/check/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))
TEST ?=
## the quick loop before a commit: -Werror build, unit and end-to-end tests (TEST=regex: those named), format, help, paths, line lengths
check:
	scripts/need-packages --name-only $(CHECK_PACKAGES)
	scripts/if-changed $(BUILD)/check/configured Makefile -- $(CONFIGURE) -B $(BUILD)/check $(CHECK_GENERATOR) $(CHECK_OPTIONS)
	cmake --build $(BUILD)/check -j $(JOBS)
	ctest --output-on-failure --timeout 600 --no-tests=error -j $$(($(JOBS) * 8)) --test-dir $(BUILD)/check \
		-L '^(unit|e2e)$$' $(if $(TEST),-R '$(TEST)')
	scripts/check-format --since $(BUILD)/check/format-checked
	scripts/if-changed $(BUILD)/check/help-checked $(MAKEFILE_LIST) scripts tests/tools/check_make_help.sh \
		-- tests/tools/check_make_help.sh .
	tests/tools/check_paths.sh .
	tests/tools/check_line_length.sh .

## time make check, each step, from a fresh clone and after a one-line change (scripts/time-check)
time-check:
	scripts/time-check

# The targets of `test`, then the Debian releases' results as one table
# (scripts/matrix-table), also when one failed, whose status make keeps; a
# result of a release or a job that the table does not know fails it too.
# They run three at a time (GATE=1): on two cores each of them waits much of
# its time on the mirror, the disk, qemu or a pseudo-terminal. What must come
# first then: test-debian and test-site take the packages that the test
# debs.architectures leaves (test-architectures, beside the rest of
# test-native), and lint configures the build folder of build. make starts
# them in this order as places free. The roots that the tests of the packages
# use are made before them, outside their time limits (debs-roots);
# debian-roots comes early so that a first run makes test-debian's roots
# beside test-native.
TEST_TARGETS = lint debian-roots test-architectures test-native test-site test-debian test-architectures-same \
               test-sanitize test-fuzz test-cross test-clang test-dist test-image
# The gate's makes are given GATE=1 on their command line (or by MAKEFLAGS);
# a make that a test runs, in a root too, finds it in its environment alone.
ifeq ($(GATE):$(origin GATE),1:command line)
test-debian test-site: | test-architectures
test-native test-architectures: | debs-roots
test-native: NATIVE_SELECT = -E '^debs\.architectures(_same)?$$'
build: | lint
# test-native is the longest: its build comes before the other builds.
test-sanitize test-fuzz test-clang: | test-build
# Each line of a recipe notes its target and its time, for the table of
# where the time went; the makes that tests run are not the gate's.
SHELL := $(CURDIR)/scripts/gate-shell
.SHELLFLAGS = $@ -c
TESTS := env -u GATE_TIMES $(TESTS)
endif
## the whole test suite, as CI runs it: lint and every test-* target (about 17 minutes), then the releases' table and where the time went
test:
	@rm -rf $(MATRIX) $(GATE_TIMES) $(GATE_TIMES).all; mkdir -p $(BUILD)
	@start=$$(date +%s); status=0; \
	GATE_TIMES=$(GATE_TIMES) $(MAKE) --no-print-directory -j3 -Otarget GATE=1 $(TEST_TARGETS) || status=$$?; \
	times >$(GATE_TIMES).all; \
	echo "Debian releases ($(MATRIX)):"; scripts/matrix-table $(MATRIX) || status=1; \
	echo "Where the time went ($(GATE_TIMES)):"; scripts/gate-times $(GATE_TIMES); \
	echo "make test: $$(($$(date +%s) - start)) s"; exit $$status

## install the Debian packages that the tests need (as root), or name them
test-packages:
	scripts/need-packages $(TEST_PACKAGES)

## install under DESTDIR and PREFIX (/usr/local)
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix "$(PREFIX)"

## remove what install put there, given the same PREFIX and DESTDIR
uninstall:
	for file in $(INSTALLED); do rm -f -- "$(DESTDIR)$(PREFIX)/$$file"; done

## list the files that install puts under PREFIX
installed:
	@printf '%s\n' $(INSTALLED)

## remove build/
clean:
	rm -rf $(BUILD)

include tests/tests.mk bench/bench.mk ship/release/release.mk ship/debs/debs.mk ship/image/image.mk ship/apt/apt.mk \
        ship/site/site.mk
