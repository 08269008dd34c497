"""The sections of the media stand-in, one module each; ``druv/media.py``
binds their names and is the one module a host replaces."""
