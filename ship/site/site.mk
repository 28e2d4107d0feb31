# The home page (ship/site/README.md). Included by the Makefile.
.PHONY: site test-site

# The home page, built into $(BUILD)/site from the project's own sources and
# the release that `make release` left in $(DIST) (run it first), with the
# repository up to the released commit (ship/site/build.mjs says what comes
# from where); `node ship/site/serve.mjs` shows it. The container image's signatures
# that `publish-image` left in $(SIGNATURES) go with it, and REGISTRY, if
# given, is named on the download page.
## the home page in build/site, with the release of make release and the APT repository of make apt
site: build
	ship/site/setup
	GLYPHFALL_REGISTRY='$(REGISTRY)' GLYPHFALL_SIGNATURES=$(SIGNATURES) GLYPHFALL_APT=$(APT_REPOSITORY) \
		node ship/site/build.mjs $(BUILD)/release/glyphfall $(DIST) $(BUILD)/site

# The page in headless Chromium: errors, requests, widths, links, axe-core,
# Lighthouse and the rain; the release downloaded and checked, the repository
# cloned and debian/watch read over HTTP (ship/site/test/).
# The APT repository's tests take the nine packages that the test
# debs.architectures left in $(BUILD)/test/debs when they are this release's,
# and build them otherwise; where the kernel refuses `make debs` its user
# namespaces, the amd64 package of `make package` alone, and they say so.
## the home page in headless Chromium, with the release, the repositories as served and apt in fresh roots
test-site: build release
	scripts/need-packages $(APT_PACKAGES) mmdebstrap faketime
	@debs=$(BUILD)/test/debs; \
	if cmp -s $$debs/glyphfall_$(VERSION).orig.tar.gz $(DIST)/glyphfall-$(VERSION).tar.gz; then \
		echo "test-site: the packages of debs.architectures, in $$debs"; \
	elif unshare --user --map-root-user true 2>/dev/null; then \
		$(MAKE) --no-print-directory debs && debs=$(DEBS) || exit 1; \
	else \
		echo "test-site: make debs needs user namespaces, which the kernel refuses here: the APT repository has make package's amd64 package alone"; \
		$(MAKE) --no-print-directory package && debs=$(DEB) || exit 1; \
	fi; \
	rm -f $(MATRIX)/*.apt $(MATRIX)/*.apt.log; \
	GLYPHFALL_MATRIX=$(abspath $(MATRIX)) ship/site/check $(BUILD)/release/glyphfall $(DIST) $(BUILD)/site $$debs
