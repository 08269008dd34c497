"""The process that decodes pictures from outside for mix's picture door.

    python -I -S _picture_worker.py SOCKET HOST PILLOW_FOLDER KINDS [PYGAME_FOLDER]

A picture's file may say anything: a few kilobytes can declare gigabytes of
pixels, hold a tile or a chunk far larger than its picture, or make a
decoder repeat its work for minutes. So it is decoded here, in a process of
its own whose address space and processor time are capped for each picture
and which the door replaces when it dies or overruns, never in the host's.

SOCKET is the number of this process's end of a SOCK_SEQPACKET socket pair;
HOST the pid of the process that started it (a host may end before this
process has begun to watch it); PILLOW_FOLDER the folder the host imported
Pillow from (this process starts with no site packages, so that nothing in
the host's environment or working folder runs here); KINDS the Pillow
formats the program opens, comma-separated, in the order they are tried;
PYGAME_FOLDER the host's pygame, whose loader decodes a PNG for a surface
(libpng's decoding is faster than Pillow's; Pillow still judges it). Each
message is a dict, as marshal writes it (both ends run the same
interpreter), and the file or shared memory it is about travels beside it
as a descriptor.

The door sends:
    {"op": "open", "id", "limit", "room", "cpu", "rate", "wall", "truncated",
     "then": "facts" | "frames" | "pixels" | "wait", "frame", "keep", "reuse", "rgba",
     "surface"}                                   + the open file
    {"op": "pixels", "id", "frame", ...limits}   the picture (or a frame) of an
    {"op": "scaled", "id", "box", ...limits}     open picture; "scaled" turns
    {"op": "drop", "id"}                          it into a thumbnail's pixels
and gets, for each but "drop", one answer:
    {"ok": true, "facts": {...}, "pixels": {...}}   (+ the arena when it is new)
    {"ok": false, "why": "...", "kind": "refused" | "memory"}

Pixels are written into the arena, a memfd both processes map: four bytes a
pixel, rows one after the other, RGBX (the fourth byte unused) or RGBA; or,
for a surface, the rows of the surface pygame's loader made (its pitch, its
palette and colour key besides). The arena is kept between pictures, as a
decoder keeps its buffers: new shared pages cost more to fault in than the
decoding of a photo does. A large picture's arena is kept only through a
run of large pictures: a lone one's goes as soon as it is answered.

The bounds, set again for each message: RLIMIT_AS at what the process took
once ready plus `room` bytes (what the door allows a picture at the pixel
limit), RLIMIT_CPU at the processor time a picture of its size takes, with
room to spare (a second, and a second for every `rate` pixels, at most `cpu`
seconds), an alarm at `wall` seconds, no core files. The two signals are
sent to the door as they come, one byte each, and the door ends the process
(so a read that blocks cannot outlive the door's deadline, and an overrun is
known as one even where the host cannot learn how a child ended). The
process ends with its host: when the door's end closes, or when the host
ends while a child it forked holds that end (its pidfd, or its parent pid
where there is no pidfd). A large arena, and the heap a large picture
left, are given back once the picture is answered or refused.
"""
import gc
import marshal
import mmap
import os
import resource
import select
import signal
import socket
import sys
import time

MESSAGE_BYTES = 1 << 16
CONTROL_BYTES = socket.CMSG_SPACE(4)  # one descriptor
ARENA_STEP = 1 << 20
PAGE = os.sysconf("SC_PAGE_SIZE")
SESSIONS_KEPT = 4  # open pictures kept for their next frames (GIF playback)
# A caller opening pictures one after another (a list, a storyboard's
# pictures) asks again within a fraction of a millisecond of an answer, and
# a process that sleeps takes tens of microseconds to wake: after an answer
# the worker looks for the next message this long without sleeping, unless
# giving way ran another task (took GIVEN_WAY_SECONDS) within SHARED_SECONDS:
# on shared processors a task that gives way waits behind the others for
# milliseconds, and a task woken runs at once.
WAKEFUL_SECONDS = 0.001
GIVEN_WAY_SECONDS = 0.0005
SHARED_SECONDS = 1
# The bytes a PNG's chunks before its pixels are looked for in at once.
PNG_HEAD_BYTES = 4096
# An arena larger than this goes as soon as its picture is answered (the
# door's map keeps its pages until the door has read them), unless the
# picture came within ARENA_IDLE_MS of the last large one's answer: a run
# of large pictures reuses it (fresh shared pages cost about as much as a
# photo's decoding here, and shared memory takes no huge pages), and it goes
# once no message has come for ARENA_IDLE_MS.
ARENA_KEPT = 16 << 20
ARENA_IDLE_MS = 1000
# How often a worker that cannot be told of its host's end (no pidfd) looks
# whether its host is still there, in milliseconds.
HOST_LOOK_MS = 1000


def main(argv):
    sock = socket.socket(fileno=int(argv[1]))
    host = _Host(int(argv[2]))
    if host.ended():
        return  # begun ahead by a host that has ended since
    # after the standard library, as the host has its site packages: a
    # module there named like one of the standard library's is not taken
    sys.path.append(argv[3])
    kinds = argv[4].split(",")
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    _tell_overruns(sock)
    import warnings

    from PIL import Image

    # the readers of the commonest kinds; every other reader Pillow has is
    # loaded by the first file that is none of these (Session.kind_of)
    Image.preinit()
    # a picture over the limit is refused here in the door's own words
    warnings.simplefilter("ignore")
    worker = Worker(sock, host, kinds, Image, _pygame_image(argv[5:]))
    worker.send({"ready": True})
    worker.serve()


def _pygame_image(folders):
    """pygame's image module, imported from the host's pygame (in `folders`)
    with what it needs of pygame alone: the package's own start loads its
    every module (the mixer's and the fonts' libraries among them), which
    took more of a worker's start and of its memory than all the rest;
    None where there is none."""
    import importlib.util
    import types

    sys.path.extend(folders)
    try:
        found = importlib.util.find_spec("pygame")
        if found is None or not found.submodule_search_locations:
            return None
        package = types.ModuleType("pygame")
        package.__spec__, package.__file__ = found, found.origin
        package.__path__ = list(found.submodule_search_locations)
        sys.modules["pygame"] = package
        import pygame.image
    except ImportError:
        return None
    return pygame.image


# The hard limits this process was started under: a host's, which it keeps.
HARD = {which: resource.getrlimit(which)[1] for which in (resource.RLIMIT_AS, resource.RLIMIT_CPU)}


def _lower(which, soft):
    """The soft limit to `soft` (None: as far as the hard limit)."""
    hard = HARD[which]
    if soft is None or hard != resource.RLIM_INFINITY and soft > hard:
        soft = hard
    resource.setrlimit(which, (soft, hard))


def _tell_overruns(sock):
    """A bound's signal (SIGXCPU, SIGALRM) is told to the door as it comes,
    as one byte, the signal's number, on the socket: the door then ends this
    process, knowing why, also where it cannot learn how a child ended (a
    host that ignores SIGCHLD). Until the door ends it, the process waits."""
    sock.setblocking(False)

    def overran(signum, frame):
        time.sleep(30)  # the door's end comes first; a door gone, this ends
        os._exit(1)

    for which in (signal.SIGXCPU, signal.SIGALRM):
        signal.signal(which, overran)
    signal.set_wakeup_fd(sock.fileno(), warn_on_full_buffer=False)


class _Host:
    """Whether the process that started this one (the host) has ended: a
    worker lives as long as its host, also where a child the host forked
    holds the other end of the socket."""

    def __init__(self, pid):
        self.pid = pid
        try:
            self.fd = os.pidfd_open(pid)
        except (AttributeError, OSError):
            self.fd = None  # looked at now and then instead (or gone already)

    def ended(self):
        # the host's pid is this process's parent's as long as the host lives
        return os.getppid() != self.pid


def _give_back():
    """The pages a large picture's decoding left free in the C heap, given
    back to the system (the decoders' buffers come from the heap, and a
    freed block in its middle stays the process's)."""
    try:
        import ctypes

        ctypes.CDLL(None).malloc_trim(0)
    except (ImportError, OSError, AttributeError):
        pass  # a C library without it keeps them


def _mapped(statm):
    """The address space this process maps, as RLIMIT_AS counts it, from
    its /proc/self/statm kept open (read afresh at each read from its
    start)."""
    return int(os.pread(statm, 64, 0).split()[0]) * PAGE


def _address_space():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))


class Refused(Exception):
    """The picture is turned down; the text says why."""


class Worker:
    def __init__(self, sock, host, kinds, image, sdl=None):
        self.sock, self.host, self.kinds, self.Image, self.sdl = sock, host, kinds, image, sdl
        from PIL import ImageFile

        self.ImageFile = ImageFile
        self.base = _address_space()
        self.statm = os.open("/proc/self/statm", os.O_RDONLY | os.O_CLOEXEC)
        self.floor = self.base  # what the worker took once ready
        self.sessions = {}  # id -> Session, oldest first
        self.arena = None  # (memfd, mmap, size)
        self.arena_sent = True
        self.arena_written = False  # by the message being answered
        self.run_until = 0.0  # a large picture that comes before this is one of a run
        self.taken = set()  # descriptors of this message a reader owns
        self.room = None  # the address space limit set last
        self.held = None  # what an answer was made of, let go once it is sent
        self.given_way = -SHARED_SECONDS  # when giving way last ran another task
        self.waiting = select.poll()
        self.waiting.register(sock, select.POLLIN)
        self.message = select.poll()
        self.message.register(sock, select.POLLIN)
        if self.host.fd is not None:
            self.waiting.register(self.host.fd, select.POLLIN)

    # -- messages ------------------------------------------------------------------

    def send(self, reply, fds=()):
        data = marshal.dumps(reply)
        while True:  # the socket does not block (a signal's byte must never wait)
            try:
                if fds:
                    socket.send_fds(self.sock, [data], list(fds))
                else:
                    self.sock.send(data)
                return
            except BlockingIOError:
                select.select([], [self.sock], [])

    def receive(self):
        """The next message, looked for a little while without sleeping;
        EOFError once the host has ended."""
        now = time.perf_counter()
        until = now + WAKEFUL_SECONDS if now - self.given_way > SHARED_SECONDS else now
        while True:
            # looked for first: a read that finds nothing raises, and its
            # error's making costs more than the look
            if self.message.poll(0):
                try:
                    return self.sock.recvmsg(MESSAGE_BYTES, CONTROL_BYTES, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    pass
            now = time.perf_counter()
            if now < until:
                os.sched_yield()  # a host sharing this processor goes first
                if time.perf_counter() - now > GIVEN_WAY_SECONDS:
                    until = self.given_way = now  # the processors are shared: sleep
                continue
            large = self.arena is not None and self.arena[2] > ARENA_KEPT
            wait = ARENA_IDLE_MS if large else None if self.host.fd is not None else HOST_LOOK_MS
            if not self.waiting.poll(wait) and large:
                self.let_go()
            if self.host.ended():
                raise EOFError

    def serve(self):
        while True:
            try:
                data, ancillary, _, _ = self.receive()
            except (OSError, EOFError):
                return
            fds = [int.from_bytes(d[i:i + 4], sys.byteorder) for level, kind, d in ancillary
                   if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS for i in range(0, len(d) - 3, 4)]
            if not data:
                return  # the host has gone
            request = marshal.loads(data)
            arrived = time.monotonic()
            self.arena_written = False
            reply = None
            try:
                reply = self.answer(request, fds)
                # answered first, tidied after: the door goes on meanwhile
                if reply is not None:
                    self.reply(reply)
            finally:
                self.held = None
                for fd in fds:  # taken over by its reader, or not wanted
                    if fd not in self.taken:
                        os.close(fd)
                self.taken.clear()
                signal.alarm(0)
                # between pictures the worker's own looking for the next
                # message is not a picture's time
                _lower(resource.RLIMIT_CPU, None)
                self.after_large(arrived, bool(reply and reply.get("ok") and "pixels" in reply))

    def after_large(self, arrived, shown):
        """A large arena written for the message that `arrived` goes now,
        unless that message came in a run of large pictures; one `shown`
        (answered with its pixels, not refused) begins or goes on with a
        run."""
        if not self.arena_written or self.arena is None or self.arena[2] <= ARENA_KEPT:
            return
        in_run = arrived < self.run_until
        if shown:
            self.run_until = time.monotonic() + ARENA_IDLE_MS / 1000
        if not in_run:
            self.let_go()

    def reply(self, reply):
        # the processor time this process has taken so far: the door tells
        # by it a worker that was held up from one that worked
        reply["cpu"] = sum(os.times()[:2])
        if not self.arena_sent and reply.get("ok") and "pixels" in reply:
            self.arena_sent = True
            reply["arena"] = self.arena[2]
            self.send(reply, [self.arena[0]])
        else:
            self.send(reply)

    def let_go(self):
        """A large arena goes, and the heap its picture's decoding left."""
        if self.arena is not None and self.arena[2] > ARENA_KEPT:
            fd, view, _ = self.arena
            self.arena = None
            self.arena_sent = True
            try:
                view.close()
            except BufferError:
                # a refused decoder's frames may hold its pixels in a cycle
                # with their error; else a picture kept open still is on
                # it, and it is unmapped once that goes
                gc.collect()
                try:
                    view.close()
                except BufferError:
                    pass
            os.close(fd)
            _give_back()

    def bound(self, request):
        """The bounds of this message: address space, processor time, wall time."""
        if request.get("mapped") is False:
            self.arena_sent = False  # the door let go of its map: the arena goes with the next pixels
        # the door's own judging of sizes says why in its own words; the
        # address space limit is the bound, whatever Pillow checks or not
        self.Image.MAX_IMAGE_PIXELS = None
        self.ImageFile.LOAD_TRUNCATED_IMAGES = bool(request.get("truncated"))
        # What the worker holds when a message comes (pictures and videos
        # kept open for their next frames, what their decoders left mapped) is
        # its own, not the next picture's: each message gets its whole room
        # on top of it.
        base = max(self.floor, _mapped(self.statm) - (self.arena[2] if self.arena is not None else 0))
        if base != self.base:
            self.base, self.room = base, None
        room = request.get("room")
        if room != self.room:
            _lower(resource.RLIMIT_AS, None if room is None else self.base + room)
            self.room = room
        self.request = request
        self.allow(None)
        signal.alarm(int(request["wall"]))

    def allow(self, pixels):
        """Processor time for decoding `pixels` pixels from now: a second, and
        a second for each `rate` pixels, at most `cpu` seconds; `cpu` seconds
        before the size is known. RLIMIT_CPU counts whole seconds, so the
        limit falls a second or less beyond."""
        most = int(self.request["cpu"])
        seconds = most if pixels is None else min(most, 1 + -(-pixels // int(self.request["rate"])))
        used = resource.getrusage(resource.RUSAGE_SELF)
        _lower(resource.RLIMIT_CPU, int(used.ru_utime + used.ru_stime) + 1 + seconds)

    def answer(self, request, fds):
        op = request["op"]
        if op == "video":
            return self.video(request, fds)
        if op == "drop":
            self.close(request["id"])
            return None
        self.bound(request)
        try:
            return self.work(op, request, fds)
        except Exception as e:  # noqa: BLE001  (whatever the decoder says is the refusal)
            if not _out_of_memory(e):
                self.close(request.get("id"))
                return {"ok": False, "kind": "refused", "why": str(e) if isinstance(e, Refused) else _said(e)}
            # what sessions kept may be what this picture needs: dropped,
            # the next picture has the room
            for key in list(self.sessions):
                self.close(key)
            return {"ok": False, "kind": "memory",
                    "why": "decoding it takes more memory than a picture within Image.MAX_IMAGE_PIXELS "
                           f"({request.get('limit')}) may"}

    def video(self, request, fds):
        """A video's facts or frame: _video_worker.py, beside this file,
        loaded at the first video."""
        videos = getattr(self, "videos", None)
        if videos is None:
            import importlib.util

            where = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_video_worker.py")
            spec = importlib.util.spec_from_file_location("_video_worker", where)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            videos = self.videos = module.Videos(self, Refused)
        return videos.answer(request, fds)

    def work(self, op, request, fds):
        key = request["id"]
        if op == "open" and request.get("reuse") and key in self.sessions:
            if request.get("then") == "frames":
                session = self.sessions[key] = self.sessions.pop(key)  # most recently used last
                session.frames()
                return {"ok": True, "facts": session.facts}
            op = "pixels"  # the picture is open here still: its next frame
        if op == "open" and request.get("surface") and request.get("then") == "pixels" and not request.get("keep"):
            reply = self.png_surface(fds[0], request)
            if reply is not None:
                return reply
        if op == "open":
            if len(fds) != 1:
                raise Refused("no file came with the request")
            self.close(key)
            # a picture kept open reads at an offset of its own (another
            # worker may be sent the same open file later); any other reads
            # through the descriptor it came with
            if request.get("keep"):
                reader = _own_reader(fds[0])
            else:
                reader = _reader(fds[0])
                self.taken.add(fds[0])
            session = Session(self, reader, request)
            self.sessions[key] = session
            while len(self.sessions) > SESSIONS_KEPT:
                self.close(next(iter(self.sessions)))
            reply = {"ok": True, "facts": session.facts}
            then = request.get("then")
            if then == "pixels":
                reply["pixels"] = self.write(*session.frame(request.get("frame", 0), request))
            if then != "wait" and not request.get("keep"):
                self.close(key)
            return reply
        session = self.sessions.get(key)
        if session is None:
            raise Refused("the picture is no longer open")
        # the session's turn again: most recently used last
        self.sessions[key] = self.sessions.pop(key)
        if op == "pixels":
            reply = {"ok": True, "pixels": self.write(*session.frame(request.get("frame", 0), request))}
        elif op == "scaled":
            reply = {"ok": True, "pixels": self.write(session.scaled(tuple(request["box"])))}
        else:
            raise Refused(f"no such request: {op!r}")
        if not request.get("keep"):
            self.close(key)
        return reply

    def png_surface(self, fd, request):
        """A PNG for a surface, decoded by pygame's loader from the file's
        header on, without Pillow's reading of it: libpng reads the IHDR as
        the first chunk, so its size is judged there. None for anything
        else, and for a PNG whose chunks before its pixels may say how it
        is turned (EXIF, or text that may hold EXIF or XMP): Pillow's
        reading of it sees those."""
        if not self.sdl:
            return None
        head = os.pread(fd, PNG_HEAD_BYTES, 0)
        if len(head) < 33 or head[:8] != PNG or head[12:16] != b"IHDR":
            return None
        at = 33
        for _ in range(64):  # the chunks before the pixels
            chunk = head[at:at + 8] if at + 8 <= len(head) else os.pread(fd, 8, at)
            if len(chunk) < 8 or chunk[4:8] in (b"eXIf", b"tEXt", b"zTXt", b"iTXt"):
                return None
            if chunk[4:8] == b"IDAT":
                break
            at += 12 + int.from_bytes(chunk[:4], "big")
        else:
            return None
        width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        limit = request.get("limit")
        if limit is not None and width * height > limit:
            raise Refused(f"{width} × {height} = {width * height} pixels, more than Image.MAX_IMAGE_PIXELS ({limit})")
        self.allow(width * height)
        surface = self.sdl.load(f"/proc/self/fd/{fd}")
        if surface.get_size() != (width, height):
            raise Refused(f"its pixels are {surface.get_size()[0]} × {surface.get_size()[1]}, its header says "
                          f"{width} × {height}")
        if not _surface_taken(surface):
            return None
        self.held = surface  # freed once the answer is sent
        return {"ok": True, "facts": {"format": "PNG", "size": [width, height], "turn": 1},
                "pixels": self.write_surface(surface)}

    def close(self, key):
        session = self.sessions.pop(key, None)
        if session is not None:
            session.close()

    # -- the arena -------------------------------------------------------------------

    def write(self, picture, in_arena=False):
        """The picture (RGB or RGBA, or a surface of pygame's own) into the
        arena, where it is not there already -> what the door reads of it."""
        if not hasattr(picture, "mode"):
            return self.write_surface(picture)
        width, height = picture.size
        if not in_arena:
            self.arena_for(max(width * height * 4, 1))
            target = self.Image.core.map_buffer(self.arena[1], picture.size, "raw", 0, (picture.mode, 0, 1))
            target.paste(picture.im, (0, 0, width, height))
            del target
        return {"size": [width, height], "mode": "RGBA" if picture.mode == "RGBA" else "RGBX"}

    def write_surface(self, surface):
        """A surface as pygame's loader made it, rows as they are in its
        memory: the door makes the same surface of them."""
        width, height = surface.get_size()
        pitch = surface.get_pitch()
        self.arena_for(max(pitch * height, 1))
        self.arena[1][:pitch * height] = surface.get_buffer()
        written = {"size": [width, height], "mode": SURFACE_MODES[surface.get_bitsize(), surface.get_masks()],
                   "pitch": pitch}
        if surface.get_bitsize() == 8:
            written["palette"] = bytes(v for colour in surface.get_palette() for v in tuple(colour)[:3])
        key = surface.get_colorkey()
        if key is not None:
            written["key"] = tuple(key)
        return written

    def arena_for(self, need):
        """An arena of at least `need` bytes; a new one where the last is too
        small, or four times larger than what is asked (a large picture's
        pages are given back once smaller ones follow)."""
        self.arena_written = True
        if self.arena is not None and need <= self.arena[2] and not (
                self.arena[2] > 16 * ARENA_STEP and need * 4 < self.arena[2]):
            return self.arena
        if self.arena is not None:
            fd, view, _ = self.arena
            self.arena = None
            try:
                view.close()
            except BufferError:
                pass  # a picture still on it: unmapped once that goes
            os.close(fd)
        size = -(-need // ARENA_STEP) * ARENA_STEP
        fd = os.memfd_create("druv-picture", os.MFD_CLOEXEC)
        try:
            os.ftruncate(fd, size)
            view = mmap.mmap(fd, size, flags=mmap.MAP_SHARED | mmap.MAP_POPULATE)
        except BaseException:
            os.close(fd)
            raise
        self.arena = (fd, view, size)
        self.arena_sent = False
        return self.arena


class Session:
    """A picture opened from one file, judged once: its kind among those the
    program opens, its size within the limit, its orientation."""

    def __init__(self, worker, reader, request):
        self.worker, self.reader = worker, reader
        Image = worker.Image
        self.Image = Image
        kind = self.kind_of()
        try:
            self.image = Image.open(reader, formats=[kind])
        except Image.UnidentifiedImageError:
            # Pillow names the reader it was given, a descriptor's number;
            # the door's line names the file
            raise Refused("cannot identify image file") from None
        width, height = self.image.size
        self.check_size(width, height, request)
        self.turn = self.orientation()
        fmt = self.image.format
        self.facts = {"format": fmt, "size": [width, height], "turn": self.turn, "mode": self.image.mode}
        # counting a GIF's frames reads it to its end: done where they are
        # asked for ("frames"); whether it has more than one looks at its
        # second alone
        then = request.get("then")
        if fmt == "GIF" and then != "pixels":
            self.facts["animated"] = bool(self.image.is_animated)
        if then == "frames":
            self.frames()
        self.at = 0  # the frame the image is at
        self.refused = None  # (the first frame refused, why)

    def frames(self):
        """How many frames the picture has (a GIF's counted once)."""
        if "frames" not in self.facts and self.image.format == "GIF":
            self.facts["frames"] = self.image.n_frames
        return self.facts.get("frames", 1)

    def close(self):
        try:
            self.image.close()
        except Exception:  # noqa: BLE001
            pass
        self.reader.close()

    def kind_of(self):
        """The kind of picture the file holds, named as Pillow names it by
        reading it in its own order: the first of its readers that takes
        the file's first bytes and opens it. The kinds the program opens
        have signatures no other reader takes, except a TGA, which has none:
        a file another reader takes (a cursor's first bytes are a TGA's too)
        is that reader's kind where that reader opens it, or a TGA where
        only a TGA's reader does. ImageFile readers without a signature name
        what none takes."""
        Image, kinds = self.Image, self.worker.kinds
        prefix = self.reader.read(16)
        self.reader.seek(0)
        for kind in kinds:
            if kind not in Image.OPEN:
                # every reader Pillow has, in its own order: a file is named
                # for what it holds
                Image.init()
            accept = Image.OPEN[kind][1]
            said = accept(prefix) if accept is not None else False
            if said and not isinstance(said, str):
                return kind
        Image.init()
        taken = [kind for kind in Image.ID if kind not in kinds and Image.OPEN[kind][1]
                 and Image.OPEN[kind][1](prefix)]
        tga = "TGA" in kinds and self.opens_as("TGA")
        if taken and not tga:
            # where several readers' signature tests take its first bytes
            # (XBM's takes an XPM's comment), named by the one that opens it
            named = taken[0] if len(taken) == 1 else next((k for k in taken if self.opens_as(k)), taken[0])
            raise Refused(_not_opened(Image, named, kinds))
        before = Image.ID[:Image.ID.index("TGA")] if tga else Image.ID
        for kind in taken if tga else [k for k in Image.ID if Image.OPEN[k][1] is None and k not in kinds]:
            if kind in before and self.opens_as(kind):
                raise Refused(_not_opened(Image, kind, kinds))
        if tga:
            return "TGA"
        raise Refused("cannot identify image file")

    def opens_as(self, kind):
        """Whether Pillow's reader of `kind` opens the file (reading its
        header; some readers decode as they open: in this process)."""
        try:
            self.Image.open(self.reader, formats=[kind])  # let go unclosed: closing it closes the reader
        except OSError:  # Pillow's UnidentifiedImageError: not that kind
            return False
        finally:
            self.reader.seek(0)
        return True

    def check_size(self, width, height, request):
        limit = request.get("limit")
        if limit is not None and width * height > limit:
            raise Refused(f"{width} × {height} = {width * height} pixels, more than Image.MAX_IMAGE_PIXELS ({limit})")

    def orientation(self):
        """EXIF orientation: how the stored picture is turned to be seen
        upright. Only a picture whose header holds EXIF (or XMP) says one: a
        PNG's that comes after its pixels is read only by decoding them, so
        only what the header gave counts, for sizing and decoding alike."""
        image = self.image
        info = image.info
        if hasattr(image, "_tile_size"):
            return 1  # Pillow's TIFF reader turns it itself: its size is upright, and load() turns its pixels
        if image.format not in ("JPEG", "MPO", "TIFF") and not any(
                k in info for k in ("exif", "Raw profile type exif", "XML:com.adobe.xmp", "xmp")):
            return 1
        value = image.getexif().get(0x0112, 1)
        return value if isinstance(value, int) and 1 <= value <= 8 else 1

    # -- pixels ----------------------------------------------------------------------

    def seek(self, frame, request):
        """To `frame`, a frame at a time: a later frame may reach past the
        picture and grow it, so each one's size is judged before it is
        decoded. A picture never shrinks again: the frames from one that
        grew it past the limit on are refused as it is."""
        image = self.image
        if frame < 0 or frame > 0 and frame >= self.frames():
            raise Refused(f"no frame {frame}")
        if self.refused and frame >= self.refused[0]:
            raise Refused(self.refused[1])
        if frame < self.at:
            image.seek(0)
            self.at = 0
        while self.at < frame:
            image.seek(self.at + 1)
            self.at += 1
            width, height = image.size
            try:
                self.check_size(width, height, request)
            except Refused as e:
                self.refused = (self.at, f"frame {self.at}: {e}")
                image.seek(0)  # not on into a frame of that size
                self.at = 0
                raise Refused(self.refused[1]) from None

    def frame(self, frame, request):
        """The picture as it is shown (upright, RGB or RGBA) of `frame`, and
        whether it was decoded straight into the arena."""
        width, height = self.image.size
        self.worker.allow(width * height * (frame - self.at + 1 if frame >= self.at else frame + 1))
        self.seek(frame, request)
        image = self.image
        Image = self.Image
        if request.get("surface") and image.format == "PNG" and self.turn == 1 and frame == 0 and self.worker.sdl:
            surface = self.surface()
            if surface is not None:
                return surface, False
        target = "RGBA" if request.get("rgba") or self.has_alpha(image) else "RGB"
        if image.mode == target and self.turn == 1 and frame == 0 and getattr(image, "tile", None) and getattr(
                image, "_tile_size", image.size) == image.size:
            width, height = image.size
            self.worker.arena_for(max(width * height * 4, 1))
            mapped = Image.core.map_buffer(self.worker.arena[1], image.size, "raw", 0, (target, 0, 1))
            image.im = mapped
            image.load()
            # a reader that made its pixels elsewhere after all is copied
            return image, image.im is mapped
        image.load()
        picture = _upright(Image, _plain(Image, image), self.turn)
        return (picture if picture.mode == target else picture.convert(target)), False

    def surface(self):
        """A PNG as pygame's own loader makes it (libpng's decoding is the
        faster), of the open file: None where its surface is of a layout
        the door does not take."""
        try:
            surface = self.worker.sdl.load(f"/proc/self/fd/{self.reader.fileno()}")
        except FileNotFoundError:  # no /proc: through the reader
            self.reader.seek(0)
            surface = self.worker.sdl.load(self.reader, "picture.png")
        if surface.get_size() != self.image.size:
            raise Refused(f"its pixels are {surface.get_size()[0]} × {surface.get_size()[1]}, its header says "
                          f"{self.image.size[0]} × {self.image.size[1]}")
        if not _surface_taken(surface):
            return None
        return surface

    def has_alpha(self, image):
        return image.mode in ("RGBA", "LA", "PA", "RGBa", "La") or "transparency" in image.info

    def scaled(self, box):
        """A thumbnail's pixels: the picture scaled to `box` (as it is stored;
        a JPEG decoded at 1/2 to 1/8 where that still covers it, reduced by
        whole factors first), then turned upright, RGBA."""
        Image, image = self.Image, self.image
        self.worker.allow(image.size[0] * image.size[1])
        image.draft("RGB", box)
        picture = _plain(Image, image)
        if picture.mode not in ("RGBA", "RGB", "L", "LA") or self.has_alpha(picture):
            picture = picture.convert("RGBA")  # a colour key made clear before it is blended away
        scaled = picture.resize(box, Image.Resampling.LANCZOS, reducing_gap=3.0)
        scaled = _upright(Image, scaled, self.turn)
        return scaled if scaled.mode == "RGBA" else scaled.convert("RGBA")


PNG = b"\x89PNG\r\n\x1a\n"

# The layouts of the surfaces pygame's loader makes of a PNG, as
# pygame.image.frombuffer names them (bytes in memory order).
SURFACE_MODES = {
    (32, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)): "RGBA",
    (24, (0xFF, 0xFF00, 0xFF0000, 0)): "RGB",
    (8, (0, 0, 0, 0)): "P",
}

def _surface_taken(surface):
    """Whether the door makes the same surface of pygame's: one of the
    layouts it takes, and where a palette's entry is the colour key, that
    entry is the only one of its colour (the key travels as a colour, and
    the door's surface keys the first entry of that colour)."""
    if (surface.get_bitsize(), surface.get_masks()) not in SURFACE_MODES:
        return False
    key = surface.get_colorkey()
    if surface.get_bitsize() != 8 or key is None:
        return True
    return [tuple(colour)[:3] for colour in surface.get_palette()].count(tuple(key)[:3]) == 1


TURNS = {2: "FLIP_LEFT_RIGHT", 3: "ROTATE_180", 4: "FLIP_TOP_BOTTOM", 5: "TRANSPOSE", 6: "ROTATE_270",
         7: "TRANSVERSE", 8: "ROTATE_90"}


def _upright(Image, picture, turn):
    if turn not in TURNS:
        return picture
    return picture.transpose(getattr(Image.Transpose, TURNS[turn]))


def _plain(Image, image):
    """A 16-bit grey keeps its upper byte, as a viewer shows it (Pillow's own
    conversion clips it white); other modes are left as they are."""
    if not image.mode.startswith("I;16"):
        return image
    raw = image.tobytes()
    upper = raw[0::2] if image.mode.endswith("B") else raw[1::2]
    return Image.frombytes("L", image.size, upper)


def _reader(fd):
    """A reader of the file the door opened, from its start, through the
    descriptor that came with the message."""
    os.lseek(fd, 0, os.SEEK_SET)
    return open(fd, "rb")


def _own_reader(fd):
    """A reader of the file the door opened, at an offset of its own (the
    host's file object keeps its place)."""
    try:
        own = os.open(f"/proc/self/fd/{fd}", os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        own = os.dup(fd)
    os.lseek(own, 0, os.SEEK_SET)
    return open(own, "rb")


def _not_opened(Image, kind, kinds):
    factory = Image.OPEN[kind][0]
    described = getattr(factory, "format_description", None)
    name = f"{kind} ({described})" if described and described != kind else kind
    return f"a file of kind {name}, not one of the kinds of picture opened here ({', '.join(kinds)})"


def _out_of_memory(error):
    """A MemoryError, or a decoder's own word for one (Pillow's codecs say
    "decoder error -9" where their allocation failed)."""
    return isinstance(error, MemoryError) or isinstance(error, OSError) and str(error).endswith("error -9")


def _said(error):
    """An error as one phrase that says something, also where the error
    itself says nothing."""
    text = str(error).strip()
    return text if text else type(error).__name__


if __name__ == "__main__":
    main(sys.argv)
