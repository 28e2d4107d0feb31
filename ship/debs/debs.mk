# The Debian packages: the one of this machine, one per architecture,
# unstable's entry checks and the releases' matrix (ship/debs/README.md).
# Included by the Makefile.
# What `package` needs besides the build dependencies in debian/control; gpg
# checks the tarball's signature.
PACKAGE_PACKAGES = dpkg-dev gpg gpgv

.PHONY: test-debian debian-roots debs-roots package debs sbuild sid-lintian sid-piuparts sid-blhc sid-reprotest sid-cross-arm64

# Debian's releases, each in fresh roots of its own (ship/debs/debian-matrix),
# two side by side: `make check` with the release's g++ and clang-format, the
# tool tests of its build (tmux, screen, valgrind, the completions, the manual
# page, the install tree), the same build with clang++ where the table of
# releases says so (unstable), and autopkgtest of the amd64 package that
# debs.architectures left in $(BUILD)/test/debs (or `make debs` made). The roots are
# tarballs that ship/debs/debian-root makes once and again after a month.
# Each job leaves a line in $(MATRIX)/<release>.<job> and its log beside it;
# one that fails shows the log's tail. Skipped where the kernel refuses user
# namespaces.
# DEBIAN_MATRIX: the releases whose matrix column is not -; DEBIAN_RELEASES
# those to run, all of them unless given (DEBIAN_RELEASES=trixie runs one
# alone): the longest first, those with clang. A name among them that the
# matrix does not test stops make at once, naming it.
DEBIAN_MATRIX   := $(strip $(foreach row,$(RELEASE_ROWS),$(if $(filter-out -,$(call release_field,3,$(row))),$(call release_field,1,$(row)))))
DEBIAN_CLANG    := $(strip $(foreach row,$(RELEASE_ROWS),$(if $(findstring clang,$(call release_field,3,$(row))),$(call release_field,1,$(row)))))
DEBIAN_RELEASES ?= $(strip $(DEBIAN_CLANG) $(filter-out $(DEBIAN_CLANG),$(DEBIAN_MATRIX)))
ifneq ($(filter test test-debian% debian-roots,$(MAKECMDGOALS)),)
ifneq ($(filter-out $(DEBIAN_MATRIX),$(DEBIAN_RELEASES)),)
$(error DEBIAN_RELEASES names $(filter-out $(DEBIAN_MATRIX),$(DEBIAN_RELEASES)), which test-debian does not test: \
        it tests $(DEBIAN_MATRIX) ($(DEBIAN_TABLE)))
endif
endif
.PHONY: $(DEBIAN_RELEASES:%=test-debian-%)
MATRIX_DEB      ?=
## Debian's releases in fresh roots: make check, tool tests, clang++, autopkgtest (DEBIAN_RELEASES, scripts/debian-releases)
test-debian: dist
	@debs=$(BUILD)/test/debs; \
	if cmp -s $$debs/glyphfall_$(VERSION).orig.tar.gz $(DIST)/glyphfall-$(VERSION).tar.gz; then \
		echo "test-debian: the package of debs.architectures, in $$debs"; \
	elif unshare --user --map-root-user true 2>/dev/null; then \
		$(MAKE) --no-print-directory debs && debs=$(DEBS) || exit 1; \
	fi; \
	deb=$$(ls $$debs/glyphfall_*_$$(dpkg --print-architecture).deb 2>/dev/null | head -n 1); \
	status=0; $(MAKE) --no-print-directory -j2 -k -Otarget $(DEBIAN_RELEASES:%=test-debian-%) MATRIX_DEB=$$deb || status=$$?; \
	[ $(MAKELEVEL) -gt 0 ] || scripts/matrix-table $(MATRIX) || status=1; exit $$status

# The roots and chroots that the tests make when they are missing, made ahead
# and outside the tests' time limits, two at a time (ship/debs/debian-roots):
# debs-roots those of the packages' tests, which a gate makes before
# test-native's tests; debian-roots those of test-debian and of the site's
# uscan and apt tests, beside them. Each is made once a month for every run
# on the machine. Where one cannot be made, the test that needs it tries
# again and says why.
## make or refresh the cached roots and chroots of the packages' tests (make debs, sbuild, reprotest...)
debs-roots:
	@ship/debs/debian-roots debs

## make or refresh the cached roots of test-debian (DEBIAN_RELEASES) and of the site's uscan and apt tests
debian-roots:
	@ship/debs/debian-roots matrix $(DEBIAN_RELEASES)

## test-debian in one release alone, named by its codename (scripts/debian-releases)
$(DEBIAN_RELEASES:%=test-debian-%): test-debian-%:
	@ship/debs/debian-matrix $* $(MATRIX) $(MATRIX_DEB) || [ $$? -eq 77 ]

# The Debian source and binary packages of the last commit, in $(DEB): the
# source tarball as the orig tarball, debian/ as the packaging
# (ship/debs/debian-package).
# What the packages are made from: the last commit's tree (the tarball leaves
# debian/ out), the tarball and its signature, the upstream key of tests.
# They are made again only when one of these changed since they were last
# made (scripts/made-from).
PACKAGE_FROM = tree-$(shell git rev-parse -q --verify 'HEAD^{tree}' 2>/dev/null) $(DIST)/glyphfall-$(VERSION).tar.gz \
               $(DIST)/glyphfall-$(VERSION).tar.gz.asc $(GLYPHFALL_UPSTREAM_KEY)
## the Debian source and binary packages of the last commit, in build/deb
package: dist
	@if scripts/made-from $(DEB).made-from $(PACKAGE_FROM) host; then echo "package: up to date in $(DEB)"; \
	else set -ex; rm -f $(DEB).made-from; \
		scripts/need-packages $(PACKAGE_PACKAGES); \
		ship/debs/debian-package --binary --for host $(DIST)/glyphfall-$(VERSION).tar.gz $(DEB) -j$(JOBS); \
		scripts/made-from --record $(DEB).made-from $(PACKAGE_FROM) host; fi

# The source package of the last commit and its binary package for each of
# Debian's release architectures, in $(DEBS) and nothing else there:
# glyphfall_<version>-1.dsc, .debian.tar.xz, the orig tarball (and its .asc
# when the release tarball is signed), glyphfall_<version>-1_<arch>.deb for
# each of RELEASE_TARGETS. Each build's -dbgsym package, .changes, .buildinfo
# and log go to $(DEBS)/builds. amd64 is built natively with its tests, the
# others cross-built, each in the first release of its row in the table of
# architectures (ship/debs/debian-debs). The source package is the build for
# the oldest release the APT repository serves (scripts/debian-releases).
DEBS_RELEASE := $(firstword $(foreach row,$(RELEASE_ROWS),$(if $(filter yes,$(call release_field,4,$(row))),$(call release_field,1,$(row)))))
## the source package and a binary package for each architecture of scripts/architectures, in build/debs
debs: dist
	@if scripts/made-from $(DEBS).made-from $(PACKAGE_FROM) $(RELEASE_TARGETS); then echo "debs: up to date in $(DEBS)"; \
	else set -ex; rm -f $(DEBS).made-from; \
		scripts/need-packages $(PACKAGE_PACKAGES); \
		rm -rf $(DEBS); \
		ship/debs/debian-package --for $(DEBS_RELEASE) $(DIST)/glyphfall-$(VERSION).tar.gz $(DEBS); \
		rm -rf $(DEBS)/glyphfall-$(VERSION); \
		ship/debs/debian-debs $(DEBS)/glyphfall_*.dsc $(foreach target,$(RELEASE_TARGETS),$(firstword $(subst =, ,$(target)))); \
		scripts/made-from --record $(DEBS).made-from $(PACKAGE_FROM) $(RELEASE_TARGETS); fi

# Debian's entry checks, as a sponsor runs them before an upload, all in
# unstable: the source package of the last commit built by sbuild in a clean
# chroot, its tests run in the build, then autopkgtest (ship/debs/debian-sbuild),
# in $(SBUILD); unstable's lintian, piuparts and blhc on what that build made
# (ship/debs/debian-check), which they build first when it is missing;
# reprotest and a cross build for arm64 (sbuild --host) from the source
# package. Each writes its outcome and time to $(MATRIX)/sid.<job>
# (scripts/gate) for the summary of `make test`. SBUILD_SUITE=bookworm builds
# the Debian 12 package (ship/debs/debian-backport) in Debian 12 instead.
SBUILD       = $(BUILD)/sbuild
SBUILD_SUITE ?= sid
SBUILD_BUILT = $(wildcard $(SBUILD)/glyphfall_*_$(shell dpkg --print-architecture).changes)
## unstable's sbuild of the source package, its tests in the build, then autopkgtest; in build/sbuild
sbuild: dist
	scripts/need-packages $(PACKAGE_PACKAGES)
	rm -rf $(SBUILD)
	ship/debs/debian-package --for $(SBUILD_SUITE) $(DIST)/glyphfall-$(VERSION).tar.gz $(SBUILD)
	scripts/gate $(MATRIX)/$(SBUILD_SUITE).sbuild ship/debs/debian-sbuild --suite $(SBUILD_SUITE) $(SBUILD)/glyphfall_*.dsc

## unstable's lintian --pedantic -I -E on make sbuild's upload: initial-upload-closes-no-bugs alone
sid-lintian:
	$(if $(SBUILD_BUILT),,$(MAKE) --no-print-directory sbuild)
	scripts/gate $(MATRIX)/sid.lintian ship/debs/debian-check lintian $(SBUILD)

## piuparts in unstable on make sbuild's package: install, purge, upgrade from the previous version
sid-piuparts:
	$(if $(SBUILD_BUILT),,$(MAKE) --no-print-directory sbuild)
	scripts/gate $(MATRIX)/sid.piuparts ship/debs/debian-check piuparts $(SBUILD)

## blhc on make sbuild's log: no hardening flag missing
sid-blhc:
	$(if $(SBUILD_BUILT),,$(MAKE) --no-print-directory sbuild)
	scripts/gate $(MATRIX)/sid.blhc ship/debs/debian-check blhc $(SBUILD)

## reprotest of the source package in unstable: the same .debs, built twice with variations
sid-reprotest: dist
	scripts/need-packages $(PACKAGE_PACKAGES)
	rm -rf $(BUILD)/reprotest
	ship/debs/debian-package $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/reprotest
	scripts/gate $(MATRIX)/sid.reprotest ship/debs/debian-check reprotest $(BUILD)/reprotest

## the source package cross-built for arm64 by sbuild in unstable, then unstable's lintian on it
sid-cross-arm64: dist
	scripts/need-packages $(PACKAGE_PACKAGES)
	rm -rf $(BUILD)/sbuild-arm64
	ship/debs/debian-package $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/sbuild-arm64
	scripts/gate $(MATRIX)/sid.cross-arm64 sh -c 'ship/debs/debian-sbuild --host arm64 $(BUILD)/sbuild-arm64/glyphfall_*.dsc && \
		ship/debs/debian-check lintian $(BUILD)/sbuild-arm64'
