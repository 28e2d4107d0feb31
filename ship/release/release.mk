# The release: the source tarball, a static program for each architecture,
# the bill of materials, SHA256SUMS and their signatures
# (ship/release/README.md). Included by the Makefile.
# The cross compilers that test-cross does not install: those of the
# architectures it leaves out, but this machine's.
RELEASE_PACKAGES := $(strip $(foreach row,$(wordlist 2,$(words $(ARCH_ROWS)),$(ARCH_ROWS)), \
                    $(if $(filter no,$(call arch_field,5,$(row))),g++-$(call arch_field,2,$(row)))))

.PHONY: dist release test-dist

# `image` and `site` take the release that `make release` left in $(DIST):
# without one they stop at once, before building anything.
ifneq ($(filter image site,$(MAKECMDGOALS)),)
ifeq ($(filter release test%,$(MAKECMDGOALS))$(wildcard $(DIST)/SHA256SUMS),)
$(error no release in $(DIST): run make release first)
endif
endif

# The source tarball, $(DIST)/glyphfall-$(VERSION).tar.gz: the committed files.
## the source tarball of the last commit, in build/dist
dist:
	ship/release/dist glyphfall-$(VERSION) $(DIST)

# The release: the source tarball, and from it alone a tested static program
# for each of RELEASE_TARGETS, packed as $(DIST)/glyphfall-$(VERSION)-linux-<arch>.tar.gz;
# then the container image of those programs (`image`) and the bill of
# materials, $(DIST)/glyphfall-$(VERSION).cdx.json (ship/release/bom); $(DIST)/SHA256SUMS
# over them all. SIGNING_KEY=<fingerprint> signs the tarball and SHA256SUMS
# with that key of the maintainer's gpg keyring (ship/release/sign); without it the
# release is unsigned.
SIGNING_KEY ?=
## the release in build/dist: tarball, a program for each architecture, image, bill of materials, SHA256SUMS; SIGNING_KEY signs
release: dist test-packages cross-packages
	scripts/need-packages $(RELEASE_PACKAGES) $(IMAGE_PACKAGES) gpg gpgv
	ship/release/release $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/archives $(JOBS) $(RELEASE_TARGETS)
	ship/image/image $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/oci $(IMAGE_PLATFORMS)
	ship/release/bom $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/archives
	ship/release/sign $(DIST)/glyphfall-$(VERSION).tar.gz $(SIGNING_KEY)

# What was released against the commit, then a second release from a second
# clone, elsewhere, later, under another umask: the same bytes.
## make release, checked against the commit and against a second release from another clone
test-dist: release
	ship/release/test/check_release.sh . $(DIST) glyphfall-$(VERSION)
