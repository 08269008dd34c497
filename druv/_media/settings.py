"""Number settings from the environment, read by mix's own reader, so the
same text means the same number (and the same one line when it is unusable)
in druv and in the stand-in."""

__all__ = ["number_setting"]


def number_setting(name, default, unit):
    """The setting ``name`` read now: a positive, finite number of seconds
    (``unit`` "s", a float) or a positive whole number of bytes ("bytes",
    an int). Unset or empty, it is ``default``; any other text is ignored for
    ``default`` and said once for that name and text on standard error."""
    from druv import mix  # at call time: mix imports the stand-in while it starts

    return mix._number_setting(name, default, unit)
