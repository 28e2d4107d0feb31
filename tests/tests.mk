# The program's tests beyond `check`: the test build and its every label, the
# sanitizers, the fuzz targets, the cross builds, clang++, clang-tidy, and the
# terminal emulators. Included by the Makefile.
FUZZ_PACKAGES = clang libclang-rt-dev
FUZZ_SECONDS ?= 60
LINT_PACKAGES = clang-tidy clang-format
CROSS_PACKAGES = $(CROSS_TARGETS:%=g++-%) qemu-user libgtest-dev
CLANG_PACKAGES = clang
# What test-terminals drives the emulators with: a private X server,
# screenshots, keys and resizes, a session bus for those that need one, fonts
# and software OpenGL, jq for the Wayland compositor's answers; then this
# machine's emulators (tests/terminals/run --packages), any of which may be
# missing: the test skips those. Another release's are in a root of it
# (tests/terminals/root).
TERMINAL_TOOL_PACKAGES = xvfb xdotool imagemagick dbus-daemon dbus-x11 fonts-dejavu-core libgl1-mesa-dri jq
.PHONY: test-build test-native test-architectures test-architectures-same test-sanitize test-fuzz test-cross \
        $(CROSS_TARGETS:%=test-cross-%) test-clang cross-packages \
        test-terminals lint format-check

## the test build with -Werror, which test-native runs and the cross builds draw against
test-build: test-packages
	$(CONFIGURE) -B $(BUILD)/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHFALL_WERROR=ON -DGLYPHFALL_BENCH=ON \
		-DGLYPHFALL_MATRIX_DIR=$(abspath $(MATRIX))
	cmake --build $(BUILD)/test -j $(JOBS)

## the test build's tests, every label: unit, e2e, tools, bench, debs (Debian's checks in unstable among them), apt
test-native: test-build
	$(TESTS) $(BUILD)/test $(NATIVE_SELECT)

# The packages of every architecture are what test-debian and test-site take:
# a gate runs their test alone, to start those two as soon as it ends, and the
# check of the same bytes after it (test-native leaves both out there).
## test-native's debs.architectures alone: every architecture's package, in build/test/debs
test-architectures: test-build
	$(TESTS) $(BUILD)/test -R '^debs\.architectures$$'

## test-native's debs.architectures_same alone, against the packages of test-architectures
test-architectures-same: test-architectures
	$(TESTS) $(BUILD)/test -R '^debs\.architectures_same$$' --fixture-exclude-setup '^debs$$'

## the unit and end-to-end tests under ASan and UBSan
test-sanitize: test-packages
	$(CONFIGURE) -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DGLYPHFALL_WERROR=ON -DGLYPHFALL_SANITIZE=ON
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		$(TESTS) $(BUILD)/sanitize

# The fuzz targets, built with clang's libFuzzer in a build of their own, each
# run for FUZZ_SECONDS over its seed corpus (fuzz/corpus).
## each libFuzzer target for FUZZ_SECONDS over its corpus
test-fuzz:
	scripts/need-packages $(FUZZ_PACKAGES)
	cmake -S fuzz -B $(BUILD)/fuzz -Wno-dev -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	fuzz/run $(BUILD)/fuzz $(FUZZ_SECONDS)

# Static builds for the architectures whose qemu_tests scripts/architectures
# says yes: 32-bit x86 (x87), 32-bit ARM, 64-bit ARM and big-endian s390x,
# each running its unit and end-to-end tests under qemu-user, and
# drawing the frames of the release test build byte for byte
# (tests/e2e/same_frames.cpp). The x86 programs run natively where the kernel runs
# them (its toolchain file tries one and says which way), or when
# GLYPHFALL_I386_QEMU=1 is set, under qemu-i386 too; so in the release.
## every test-cross-<triple>
test-cross: $(CROSS_TARGETS:%=test-cross-%)

## install the cross compilers and qemu-user of the cross builds
cross-packages:
	scripts/need-packages $(CROSS_PACKAGES)

## one static cross build: its tests under qemu-user, the native frames byte for byte
$(CROSS_TARGETS:%=test-cross-%): test-cross-%: test-build cross-packages
	$(CONFIGURE) -B $(BUILD)/$* --toolchain cmake/toolchains/$*.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DGLYPHFALL_WERROR=ON -DGLYPHFALL_NATIVE_BUILD=$(abspath $(BUILD)/test)
	cmake --build $(BUILD)/$* -j $(JOBS)
	$(TESTS) $(BUILD)/$*

# The whole suite again, built by clang++ with libstdc++.
## the test build again with clang++
test-clang: test-packages
	scripts/need-packages $(CLANG_PACKAGES)
	$(CONFIGURE) -B $(BUILD)/clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DGLYPHFALL_WERROR=ON -DGLYPHFALL_BENCH=ON -DGLYPHFALL_SHIP_TESTS=OFF
	cmake --build $(BUILD)/clang -j $(JOBS)
	$(TESTS) $(BUILD)/clang

# The program in each emulator of the table in tests/terminals/run, one at
# a time, in a window of its own, judged from screenshots, once the README's
# table is seen to name them (tests/terminals/check_readme.sh) and the
# harness has shown that it sees a terminal left wrong and a picture drawn
# wrong (tests/terminals/check_harness.sh): Debian 12's under X, then Debian 13's,
# in a root of it, under X and under Wayland. Not part of `test`: it takes
# about 15 minutes, and is run before each release. GLYPHFALL=path tries
# another build of the program.
GLYPHFALL ?= $(BUILD)/release/glyphfall
## glyphfall in the terminal emulators of Debian 12 and 13, X and Wayland: picture, resize, colours, Ctrl-C (GLYPHFALL=program)
test-terminals: build
	scripts/need-packages $(TERMINAL_TOOL_PACKAGES)
	scripts/need-packages $$(tests/terminals/run --packages "$$(. /etc/os-release && echo "$$VERSION_ID")") || \
		echo "test-terminals: going on without the emulators missing"
	tests/terminals/check_readme.sh README.md
	tests/terminals/check_harness.sh $(BUILD)/release/glyphfall
	tests/terminals/run $(GLYPHFALL)

# clang-tidy over src/ with the compile commands of the release build, then
# the format check. Fails on any finding.
## clang-tidy over src/, then the format check
lint:
	scripts/need-packages $(LINT_PACKAGES)
	$(CONFIGURE) -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DGLYPHFALL_TESTS=OFF
	clang-tidy -p $(BUILD)/release --quiet --warnings-as-errors='*' src/*.cpp
	scripts/check-format

## list the C++ files that clang-format would change
format-check:
	scripts/need-packages clang-format
	scripts/check-format
