"""Surfaces in every format a caller may hand a transform, and what a caller
can read of a surface: the table the transforms are checked against pygame
with."""
import pygame


def described(s):
    """What a caller can read of a surface, its pixels' bytes last."""
    pixels = bytes(s.get_buffer().raw)
    return (type(s), s.get_size(), s.get_flags(), s.get_bitsize(), s.get_bytesize(), s.get_masks(), s.get_shifts(),
            s.get_losses(), s.get_colorkey(), s.get_alpha(), s.get_blendmode(), s.get_pitch(), s.get_locked(),
            s.get_parent(), s.get_offset(), pixels)


def filled(surface, rng):
    """`surface` with random bytes in every pixel (alpha and unused bits too)."""
    surface.get_buffer().write(rng.randbytes(surface.get_pitch() * surface.get_height()))
    return surface


def pick(surface, rng):
    w, h = surface.get_size()
    return surface.get_at((rng.randrange(w), rng.randrange(h)))


# How a source can be made: (size, rng) -> a source. Those that the
# transforms leave to pygame (24-bit pixels, run-length encoding, a colour
# key on pixels without alpha) are in the table too: the answer must be
# pygame's all the same.
def srcalpha(size, rng):
    return filled(pygame.Surface(size, pygame.SRCALPHA), rng)


def plain32(size, rng):
    return filled(pygame.Surface(size, 0, 32), rng)


def converted(size, rng):
    return filled(pygame.Surface(size, pygame.SRCALPHA), rng).convert()


def converted_alpha(size, rng):
    return filled(pygame.Surface(size, pygame.SRCALPHA), rng).convert_alpha()


def abgr(size, rng):
    return filled(pygame.Surface(size, 0, 32, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)), rng)


def keyed_alpha(size, rng):
    s = srcalpha(size, rng)
    s.set_colorkey(pick(s, rng))
    return s


def keyed_by_number(size, rng):
    s = srcalpha(size, rng)
    s.set_colorkey(rng.getrandbits(32))
    return s


def keyed_plain(size, rng):
    s = plain32(size, rng)
    s.set_colorkey(rng.getrandbits(32))  # its unused byte too: only pygame knows it
    return s


def keyed_rle(size, rng):
    s = srcalpha(size, rng)
    s.set_colorkey(pick(s, rng), pygame.RLEACCEL)
    return s


def surface_alpha(size, rng):
    s = rng.choice([srcalpha, plain32, abgr])(size, rng)
    s.set_alpha(rng.choice([0, 1, 128, 254, 255]))
    return s


def alpha_taken_back(size, rng):
    s = rng.choice([srcalpha, plain32])(size, rng)
    s.set_alpha(77)
    s.set_alpha(None)
    return s


def subsurface(size, rng):
    w, h = size
    parent = rng.choice([srcalpha, plain32])((w + 5, h + 3), rng)
    return parent.subsurface((3, 1, w, h))


def bits24(size, rng):
    return filled(pygame.Surface(size, 0, 24), rng)


def locked(size, rng):
    s = srcalpha(size, rng)
    s.lock()
    return s


FORMATS = [srcalpha, plain32, converted, converted_alpha, abgr, keyed_alpha, keyed_by_number, keyed_plain, keyed_rle,
           surface_alpha, alpha_taken_back, subsurface, bits24, locked]
