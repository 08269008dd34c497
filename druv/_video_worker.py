"""Videos from outside, decoded in the picture door's worker process
(_picture_worker.py), under the bounds it sets for each message.

A video's file may say anything: a stream can carry beside its first, small
parameter sets others of any size, used by frames that are no key frame, so
no look at the file ahead of its decoder knows what the decoder will make.
So its frames are decoded here, by OpenCV's FFmpeg backend, in the capped
process: a frame too large for the address space fails to decode here, and
each frame decoded is judged against the pixel limit before it is written
into the arena the host maps. No frame the host sees is over the limit, and
sizing a video takes its first frame, not a decoding of the whole file.

The door sends (with the open file beside it):
    {"op": "video", "id", ...limits, "containers", "streams", "cv2",
     "then": "facts" | "pixels", "frame"}
    {"op": "video", "id", "drop": true}           (nothing answered)
and gets:
    {"ok": true, "facts": {"size", "fps", "count"}}      for "facts"
    {"ok": true, "pixels": {"size", "mode": "BGR"}, "frame"}  for "pixels"
    {"ok": true, "end": true, "frame"}        no frame there: the stream
                                              ended before it
    {"ok": false, "why", "kind"}

"facts" opens the video and decodes its first frame, whose size (as it is
shown: turned as the stream says, its pixels made square) is the video's;
the door judges it. "pixels" decodes the frame `frame` of a video open here
(opened again where this worker has not, or no longer has, it open): the
next frame is read on; a frame a little ahead is reached by decoding the
ones between; another is sought. A seek that finds no frame (a container
that says more frames than its stream holds, or has no index) is done again
by decoding from the first frame, so what a frame number means is what the
stream holds.
"""
import os
import resource
import sys

CLIPS_KEPT = 4  # open videos kept for their next frames (playback)
# A frame this far ahead of the one read last is reached by decoding the
# frames between rather than by a seek, which decodes from the last key
# frame before it.
AHEAD = 48
MAX_SIDE = 65535  # what pygame and Pillow take on a side


class Videos:
    def __init__(self, worker, refused):
        self.worker, self.Refused = worker, refused
        self.cv2 = None
        self.numpy = None
        self.clips = {}  # id -> Clip, oldest first

    def answer(self, request, fds):
        key = request.get("id")
        if request.get("drop"):
            self.close(key)
            return None
        try:
            self.ready(request)
            self.worker.bound(request)
            return self.work(request, fds)
        except Exception as e:  # noqa: BLE001  (whatever the decoder says is the refusal)
            self.close(key)
            if isinstance(e, MemoryError):
                for other in list(self.clips):
                    self.close(other)
                return {"ok": False, "kind": "memory",
                        "why": "decoding it takes more memory than a frame within Image.MAX_IMAGE_PIXELS "
                               f"({request.get('limit')}) may"}
            text = str(e).strip() or type(e).__name__
            return {"ok": False, "kind": "refused", "why": text}

    def ready(self, request):
        """OpenCV imported, at the first video: its libraries are mapped
        outside any video's bound (each message's bound is set on top of
        what the worker then holds), so that a video's room is its frames'."""
        if self.cv2 is not None:
            return
        self.worker.room = None  # the next message sets its bound again, whatever happens here
        hard = resource.getrlimit(resource.RLIMIT_AS)[1]
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
        # the worker's own settings: FFmpeg's demuxer takes only the
        # containers the door names, the file alone and a few streams
        os.environ["OPENCV_FFMPEG_CAPTURE_OPTIONS"] = (
            f"format_whitelist;{request['containers']}|protocol_whitelist;file|max_streams;{request['streams']}")
        os.environ.setdefault("OPENCV_LOG_LEVEL", "SILENT")
        os.environ.setdefault("OPENCV_FFMPEG_LOGLEVEL", "-8")
        if request.get("cv2") and request["cv2"] not in sys.path:
            sys.path.append(request["cv2"])
        import cv2
        import numpy

        cv2.setNumThreads(1)
        self.cv2, self.numpy = cv2, numpy

    def work(self, request, fds):
        key = request["id"]
        clip = self.clips.pop(key, None)
        if clip is None:
            if len(fds) != 1:
                raise self.Refused("no file came with the request")
            clip = Clip(self, fds[0])
        self.clips[key] = clip  # most recently used last
        while len(self.clips) > CLIPS_KEPT:
            self.close(next(iter(self.clips)))
        limit = request.get("limit")
        if request.get("then") == "facts":
            frame = clip.frame(0)
            if frame is None:
                raise self.Refused("no frame of it decodes")
            height, width = frame.shape[:2]
            return {"ok": True, "facts": {"size": [width, height], "fps": clip.fps, "count": clip.count}}
        index = int(request.get("frame", 0))
        frame = clip.frame(index)
        if frame is None:
            # its end, or a frame that did not decode within the bound: what
            # its decoder holds is let go (opened again if it is asked again)
            self.close(key)
            return {"ok": True, "end": True, "frame": index}
        height, width = frame.shape[:2]
        self.judge(width, height, limit)
        return {"ok": True, "pixels": self.write(frame), "frame": index}

    def judge(self, width, height, limit):
        if width > MAX_SIDE or height > MAX_SIDE:
            raise self.Refused(f"{width} × {height} has a side over {MAX_SIDE} pixels")
        if limit is not None and width * height > limit:
            raise self.Refused(f"{width} × {height} = {width * height} pixels, more than Image.MAX_IMAGE_PIXELS "
                               f"({limit})")

    def write(self, frame):
        height, width = frame.shape[:2]
        size = width * height * 3
        arena = self.worker.arena_for(max(size, 1))
        self.numpy.frombuffer(arena[1], self.numpy.uint8, size)[:] = frame.reshape(-1)
        return {"size": [width, height], "mode": "BGR"}

    def close(self, key):
        clip = self.clips.pop(key, None)
        if clip is not None:
            clip.close()


class Clip:
    """A video open here: OpenCV's capture of the file the door sent, and
    where it is."""

    def __init__(self, videos, fd):
        self.videos = videos
        self.cv2 = cv2 = videos.cv2
        # a name of the open file: FFmpeg opens a description of its own
        # (an offset of its own) of the file the door judged
        self.name = f"/proc/self/fd/{fd}"
        self.own = os.open(self.name, os.O_RDONLY | os.O_CLOEXEC)  # kept for opening it again
        self.name = f"/proc/self/fd/{self.own}"
        self.open()
        self.fps = float(self.capture.get(cv2.CAP_PROP_FPS) or 0.0)
        self.count = max(0, int(self.capture.get(cv2.CAP_PROP_FRAME_COUNT)))
        num, den = (int(self.capture.get(p)) for p in (cv2.CAP_PROP_SAR_NUM, cv2.CAP_PROP_SAR_DEN))
        self.sar = (num, den) if num > 0 and den > 0 and num != den else None
        self.last = None  # (index, frame) of the frame read last

    def open(self):
        cv2 = self.cv2
        self.capture = cv2.VideoCapture(self.name, cv2.CAP_FFMPEG, [cv2.CAP_PROP_N_THREADS, 1])
        if not self.capture.isOpened():
            raise self.videos.Refused("OpenCV cannot open it")
        self.at = 0  # the frame read next

    def close(self):
        self.capture.release()
        os.close(self.own)

    def frame(self, index, seek=True):
        """Frame `index` as it is shown, or None where the stream holds none;
        without `seek`, reached by decoding every frame before it."""
        if index < 0:
            return None
        if self.last is not None and self.last[0] == index:
            return self.last[1]
        sought = False
        if seek and (index < self.at or index > self.at + AHEAD):
            self.capture.set(self.cv2.CAP_PROP_POS_FRAMES, index)
            self.at, sought = index, True
        elif index < self.at:
            self.capture.release()
            self.open()
        while self.at < index:
            if not self.capture.grab():
                return None
            self.at += 1
        done, frame = self.capture.read()
        if sought and index > 0 and not (done and self.landed(index)):
            # a seek past what the container's index says, or short of the
            # frame (an index that covers the first fragment alone): from the
            # first frame
            self.capture.release()
            self.open()
            return self.frame(index, seek=False)
        if not done:
            return None
        self.at += 1
        frame = self.shown(frame)
        self.last = (index, frame)
        return frame

    def landed(self, index):
        """Whether the frame a seek read is near the one asked for, by its
        time: a variable frame rate puts a frame a little off the time its
        number says, a container's index that stops short puts it seconds
        away."""
        if self.fps <= 0:
            return True
        seconds = self.capture.get(self.cv2.CAP_PROP_POS_MSEC) / 1000
        expected = index / self.fps
        return abs(seconds - expected) <= max(2.0, expected / 10)

    def shown(self, frame):
        """Pixels made square: the frame at its display size (the side that
        the pixels' shape stretches grown, so no pixel is lost)."""
        if self.sar is None:
            return frame
        height, width = frame.shape[:2]
        num, den = self.sar
        if num > den:
            width = round(width * num / den)
        else:
            height = round(height * den / num)
        self.videos.judge(width, height, self.videos.worker.request.get("limit"))
        return self.cv2.resize(frame, (width, height), interpolation=self.cv2.INTER_LINEAR)
