# The APT repository (ship/apt/README.md). Included by the Makefile.
# apt-ftparchive (apt-utils) makes the APT repository's indices, gpg signs them.
APT_PACKAGES = apt-utils gpg gpgv xz-utils

.PHONY: apt

# The APT repository that `site` publishes under debian/: the Debian packages
# of the release added to APT_REPOSITORY beside the versions already there,
# its one suite made again and signed with SIGNING_KEY (ship/apt/apt-repository).
# It is kept from release to release: to go on from the published one, copy
# the host's debian/ to APT_REPOSITORY first. Unsigned, the page leaves it out.
APT_REPOSITORY ?= $(BUILD)/apt
## the APT repository in build/apt: the packages of make debs added to its pool; SIGNING_KEY signs
apt: debs
	scripts/need-packages $(APT_PACKAGES)
	ship/apt/apt-repository $(DEBS) $(APT_REPOSITORY) $(SIGNING_KEY)
