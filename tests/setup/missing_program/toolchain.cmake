set(KIT_HOST_PROGRAMS kit-absent-cc)
set(KIT_HOST_PACKAGES kit-absent-cc-package)
