# The container image of the release's programs, and its publishing
# (ship/image/README.md). Included by the Makefile.
# buildah makes the container image, jq reads its manifests; the image's
# tests run it with podman (and runc), read it with skopeo, and publish it to
# Debian's docker-registry. From Debian 13 on, buildah will not start without
# netavark, its network helper, though the image needs no network.
IMAGE_PACKAGES = buildah jq netavark
IMAGE_TEST_PACKAGES = podman runc skopeo docker-registry

.PHONY: image publish-image test-image

# The container image, $(DIST)/glyphfall-$(VERSION)-oci.tar, made again from
# the archives in $(DIST) that `release` made: an OCI image layout archive of
# one image FROM scratch for each of IMAGE_PLATFORMS, holding the program of
# its archive (ship/image/image); the bill of materials made again, as it names
# the image; SHA256SUMS updated, and signed again with SIGNING_KEY.
## the container image again, from the archives of make release
image:
	scripts/need-packages $(IMAGE_PACKAGES) gpg gpgv
	ship/image/image $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/oci $(IMAGE_PLATFORMS)
	ship/release/bom $(DIST)/glyphfall-$(VERSION).tar.gz $(BUILD)/archives
	ship/release/sign $(DIST)/glyphfall-$(VERSION).tar.gz $(SIGNING_KEY)

# The images, one per architecture, and their index, as the image in $(DIST)
# holds them, copied to REGISTRY=host[:port]/path as path/glyphfall:$(VERSION)
# and :latest, one digest. With SIGNING_KEY=<fingerprint> (gpg, GNUPGHOME as
# usual) skopeo signs both tags, and the signatures go into $(SIGNATURES),
# laid out as a registries.d lookaside, which `make site` publishes
# (ship/image/publish-image).
# PUBLISH_FLAGS go to skopeo copy: --dest-creds USER:PASSWORD, --dest-tls-verify=false.
REGISTRY      ?=
PUBLISH_FLAGS ?=
SIGNATURES    ?= $(BUILD)/signatures
## copy the image to REGISTRY=host[:port]/path as :VERSION and :latest; SIGNING_KEY signs
publish-image:
	@[ -n "$(REGISTRY)" ] || { echo "usage: make publish-image REGISTRY=host[:port]/path [SIGNING_KEY=...]" >&2; exit 2; }
	scripts/need-packages skopeo
	ship/image/publish-image $(DIST)/glyphfall-$(VERSION)-oci.tar $(REGISTRY)/glyphfall $(VERSION) "$(SIGNING_KEY)" \
		$(SIGNATURES) $(PUBLISH_FLAGS)

# The image of the release, in a build of its own for the tests that need it
# (label image): its contents against the archives; podman runs it, in a
# pseudo-terminal too; `publish-image`, signed with a throwaway key, to a
# registry started on 127.0.0.1, and podman, requiring the signatures, runs it
# from there; `image` and `site` without a release. Those that run podman are
# skipped where it cannot start a container, as in a chroot: ctest shows no
# reason for a skipped test, so the last line says it.
## the release's container image: its contents, podman runs it, a signed publish to a local registry
test-image: release
	scripts/need-packages $(IMAGE_TEST_PACKAGES)
	$(CONFIGURE) -B $(BUILD)/image-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHFALL_WERROR=ON \
		-DGLYPHFALL_DIST=$(abspath $(DIST))
	cmake --build $(BUILD)/image-test -j $(JOBS) --target container_run
	$(TESTS) $(BUILD)/image-test -L '^image$$'
	@sed -n 's/^skipped: /test-image: skipped: /p' \
		$(BUILD)/image-test/Testing/Temporary/LastTest.log | sort -u
