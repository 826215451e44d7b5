#!/usr/bin/env python3
"""Hosts on the engine's C interface, each against a real sipp on loopback.

  c-host C_HOST UAS_SCENARIO
      The C program (c_host.c) calls a sipp UAS: Dialing, Connected, Idle.
  ctypes LIBQZSIPAPI UAC_SCENARIO
      Python ctypes loads libqzsipapi.so; a sipp UAC calls in: Offered (the
      callback answers), Connected, the caller's BYE, Idle. During the call
      the channel's record state, parties, Call-ID and tags, peer and
      recording are read back and checked against the SIP message copies
      (On_SIPMsg); a user timer fires On_RecvTimer. Besides: the time texts
      round trip in January and July under a zone with daylight saving.
  installed BUILD_DIR SOURCE_DIR UAS_SCENARIO CC [CFLAG...]
      Installs the build into a scratch prefix, builds c_host.c against the
      installed copy with pkg-config alone and runs it as c-host does.

Every peer is bounded in time and stopped by its process id.
"""
import ctypes
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from udp_ports import free_udp_port, udp_port_taken  # noqa: E402

ARGS = []


class SippHost(unittest.TestCase):
    """A scratch folder, an engine configuration on free ports, and sipp."""

    def setUp(self):
        if shutil.which("sipp") is None:
            self.skipTest("sipp is not installed")
        self.scratch = tempfile.mkdtemp(prefix="qzsipapi-host-")
        self.sipp = None

    def tearDown(self):
        if self.sipp is not None and self.sipp.poll() is None:
            self.sipp.kill()
            self.sipp.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def write_config(self, sip_port=0):
        rtp = free_udp_port() & ~1
        settings = {
            "qzsrv.net.port": 0, "qzsrv.sip.ip.address": "127.0.0.1",
            "qzsrv.sip.ip.port": sip_port, "qzsrv.sip.use.nat.addr": 1,
            "qzsrv.sip.dyn.map.rtp": 0, "qzsrv.set.process.priority": 0,
            "qzsrv.sip.prefered.codec": "0,8", "qzsrv.sip.channum.per.span": 2,
            "qzsrv.sip.reg.client.num": 0, "qzsrv.sip.rtpstartrange": rtp,
            "qzsrv.sip.rtpendrange": rtp + 16, "qzsrv.log.level": 4,
            "qzsrv.log.filename": os.path.join(self.scratch, "engine.log"),
        }
        path = os.path.join(self.scratch, "engine.ini")
        with os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as f:
            f.writelines("%s=%s\n" % item for item in settings.items())
        return path

    def run_sipp(self, argv):
        log = open(os.path.join(self.scratch, "sipp.log"), "w")
        self.sipp = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT)

    def start_uas(self, scenario):
        """sipp answering one call; the callee URI that reaches it."""
        port = free_udp_port()
        with open(scenario) as f:
            text = f.read().replace("@USER@", "bob").replace("@PORT@", str(port))
        filled = os.path.join(self.scratch, "uas.xml")
        with open(filled, "w") as f:
            f.write(text)
        self.run_sipp(["sipp", "-sf", filled, "-i", "127.0.0.1", "-p", str(port), "-mp",
                       str(free_udp_port()), "-m", "1", "-timeout", "30", "-timeout_error",
                       "-nostdin"])
        deadline = time.time() + 10
        while not udp_port_taken(port):
            self.assertLess(time.time(), deadline, "sipp does not listen")
            time.sleep(0.02)
        return "sip:bob@127.0.0.1:%d" % port

    def wait_sipp(self):
        self.assertEqual(self.sipp.wait(timeout=40), 0, "the sipp scenario failed: " +
                         open(os.path.join(self.scratch, "sipp.log")).read()[-2000:])

    def run_c_host(self, program, scenario, env=None):
        config = self.write_config()
        callee = self.start_uas(scenario)
        run = subprocess.run([program, config, callee], capture_output=True, text=True,
                             timeout=120, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        lines = [line.split(" ", 1)[1] for line in run.stdout.splitlines()
                 if line.startswith("event: ")]
        self.assertEqual([line.split()[0] for line in lines], ["Dialing", "Connected", "Idle"],
                         run.stdout)
        self.assertIn("callee=" + callee, lines[0])
        self.wait_sipp()


class CHost(SippHost):
    def test_a_c_program_calls_sipp(self):
        self.run_c_host(ARGS[0], ARGS[1])


class InstalledCopy(SippHost):
    def test_a_c_program_builds_against_the_installed_copy(self):
        build, source, scenario, cc, cflags = ARGS[0], ARGS[1], ARGS[2], ARGS[3], ARGS[4:]
        prefix = os.path.join(self.scratch, "prefix")
        run = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        self.assertIn("bin/qzsiphost", installed)
        self.assertIn("include/qzsip/qzsipapi.h", installed)
        for library in ("libqzsipapi.so", "libqzsipctrl.so"):
            self.assertTrue(any(path.endswith("/" + library) for path in installed), installed)
        pc = glob.glob(os.path.join(prefix, "**", "pkgconfig", "qzsipapi.pc"), recursive=True)
        self.assertEqual(len(pc), 1, installed)

        env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc[0]))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "qzsipapi"],
                               capture_output=True, text=True, env=env, check=True).stdout.split()
        self.assertTrue(any(flag.startswith("-I" + prefix) for flag in flags), flags)
        libdir = [flag[2:] for flag in flags if flag.startswith("-L")]
        program = os.path.join(self.scratch, "c_host")
        compile_run = subprocess.run(
            [cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-pedantic", *cflags,
             os.path.join(source, "tests", "capi", "c_host.c"), "-o", program, *flags,
             *["-Wl,-rpath," + d for d in libdir]],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(compile_run.returncode, 0, compile_run.stderr)
        # The engine must not reach into the build tree for its library.
        linked = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
        self.assertIn(prefix, linked)
        self.run_c_host(program, scenario)


def wait_for(predicate, seconds=10):
    deadline = time.time() + seconds
    while not predicate():
        if time.time() > deadline:
            return False
        time.sleep(0.02)
    return True


def header(message, name):
    """The first value of a header in a SIP message text ("" when none)."""
    found = re.search(r"^%s:[ \t]*(.*?)\r?$" % re.escape(name), message, re.M | re.I)
    return found.group(1) if found else ""


class PythonHost(SippHost):
    """ctypes on libqzsipapi.so, declared with argtypes and restype."""

    OFFERED = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p,
                               ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32)
    CONNECTED = ctypes.CFUNCTYPE(None, ctypes.c_int32)
    IDLE = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p)
    TIMER = ctypes.CFUNCTYPE(None, ctypes.c_int32)
    SIP_MSG = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                               ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32)

    @classmethod
    def setUpClass(cls):
        # Time texts in a zone with daylight saving, read by the library's
        # C library when it converts.
        os.environ["TZ"] = "Europe/Berlin"
        time.tzset()
        lib = ctypes.CDLL(ARGS[0])
        i32, text = ctypes.c_int32, ctypes.c_char_p
        for name, restype, argtypes in [
            ("QZAPI_CreateGlobalEnvWrapper", i32, []),
            ("QZAPI_DestroyGlobalEnvWrapper", None, []),
            ("QZAPI_Start", i32, []), ("QZAPI_Stop", i32, []),
            ("QZAPI_GetStartFailure", text, []),
            ("QZAPI_Set_On_RecvOffered", i32, [cls.OFFERED]),
            ("QZAPI_Set_On_RecvConnected", i32, [cls.CONNECTED]),
            ("QZAPI_Set_On_RecvIdle", i32, [cls.IDLE]),
            ("QZAPI_Set_On_RecvTimer", i32, [cls.TIMER]),
            ("QZAPI_Set_On_SIPMsg", i32, [cls.SIP_MSG]),
            ("QZAPI_StartTimer", i32, [i32, i32]),
            ("QZAPI_SendRecordAudio", i32, [i32, text, i32, text, i32, ctypes.c_uint32]),
            ("QZAPI_GetChanCalleeNum", text, [i32]),
            ("QZAPI_GetChanCallOriginate", i32, [i32]),
            ("QZAPI_GetChanCallStartTime", ctypes.c_int64, [i32]),
            ("QZAPI_GetChanCallEndTime", ctypes.c_int64, [i32]),
            ("QZAPI_GetChanCallID", text, [i32]),
            ("QZAPI_GetChanCallFromTag", text, [i32]),
            ("QZAPI_GetChanCallToTag", text, [i32]),
            ("QZAPI_GetChanAudioCodec", i32, [i32]),
            ("QZAPI_GetChanAudioRecordFileName", text, [i32]),
            ("QZAPI_GetPeerSIPIPAddress", text, [i32]),
            ("QZAPI_ConfigSetValue", None, [text, text]),
            ("QZAPI_SendAnswer", i32, [i32]),
            ("QZAPI_GetChanStatus", i32, [i32]),
            ("QZAPI_GetChanCallerNum", text, [i32]),
            ("QZAPI_SetChanReserved", i32, [i32, i32]),
            ("QZAPI_SIPAccountAdd", ctypes.c_uint32, [text] * 6 + [i32] * 5),
            ("QZAPI_SIPAccountCount", i32, []),
            ("QZAPI_SIPAccountIndex", i32, [ctypes.c_uint32]),
            ("QZAPI_SIPAccountRemove", i32, [ctypes.c_uint32]),
            ("QZAPI_TimeToText", text, [ctypes.c_int64]),
            ("QZAPI_TextToTime", ctypes.c_int64, [text]),
        ]:
            function = getattr(lib, name)
            function.restype, function.argtypes = restype, argtypes
        cls.lib = lib

    def test_the_time_texts_round_trip_in_winter_and_summer(self):
        for text in (b"2024-01-15 12:00:00", b"2024-07-15 12:00:00", b"2024-12-31 23:59:59"):
            seconds = self.lib.QZAPI_TextToTime(text)
            self.assertEqual(seconds, int(time.mktime(time.strptime(text.decode(),
                                                                    "%Y-%m-%d %H:%M:%S"))))
            self.assertEqual(self.lib.QZAPI_TimeToText(seconds), text)
        self.assertEqual(self.lib.QZAPI_TextToTime(b"15.01.2024"), -1)

    def test_sipp_calls_in_and_the_callback_answers(self):
        events, messages, lock = [], [], threading.Lock()
        connected_now, idle, timer = threading.Event(), threading.Event(), threading.Event()
        lib = self.lib

        def offered(ch, caller, callee, dest, via, ip, port):
            with lock:
                events.append(("Offered", ch, caller.decode(), ip.decode()))
            # A command from inside a callback, on the engine's thread.
            lib.QZAPI_SendAnswer(ch)

        def connected(ch):
            with lock:
                events.append(("Connected", ch))
            connected_now.set()

        def on_idle(ch, code, desc):
            with lock:
                events.append(("Idle", ch))
            if ch == 0:
                idle.set()

        def on_timer(ch):
            if ch == 1:
                timer.set()

        def sip_msg(direction, src, src_port, dst, dst_port, text, length):
            with lock:
                messages.append((direction, text[:length].decode(errors="replace")))

        # Kept referenced for as long as they are installed.
        callbacks = (self.OFFERED(offered), self.CONNECTED(connected), self.IDLE(on_idle),
                     self.TIMER(on_timer), self.SIP_MSG(sip_msg))
        self.assertEqual(lib.QZAPI_CreateGlobalEnvWrapper(), 1)
        try:
            self.assertEqual(lib.QZAPI_Set_On_RecvOffered(callbacks[0]), 1)
            self.assertEqual(lib.QZAPI_Set_On_RecvConnected(callbacks[1]), 1)
            self.assertEqual(lib.QZAPI_Set_On_RecvIdle(callbacks[2]), 1)
            self.assertEqual(lib.QZAPI_Set_On_RecvTimer(callbacks[3]), 1)
            self.assertEqual(lib.QZAPI_Set_On_SIPMsg(callbacks[4]), 1)
            sip_port = free_udp_port()
            lib.QZAPI_ConfigSetValue(b"qzsrv.config.filename",
                                     self.write_config(sip_port).encode())
            self.assertEqual(lib.QZAPI_Start(), 1, lib.QZAPI_GetStartFailure())

            # A channel's user timer reaches the host once.
            self.assertEqual(lib.QZAPI_StartTimer(1, 20), 1)
            self.assertTrue(timer.wait(10), "On_RecvTimer did not fire")

            # A reserved channel takes no call; released, it is idle again.
            self.assertEqual(lib.QZAPI_SetChanReserved(1, 1), 1)
            self.assertEqual(lib.QZAPI_GetChanStatus(1), 5)
            self.assertEqual(lib.QZAPI_SetChanReserved(1, 0), 1)
            self.assertEqual(lib.QZAPI_GetChanStatus(1), 0)

            # An account that does not register: added, found, removed.
            self.assertEqual(lib.QZAPI_SIPAccountCount(), 0)
            account = lib.QZAPI_SIPAccountAdd(b"Alice", b"alice", b"127.0.0.1", b"", b"", b"pw",
                                              3600, 0, 1, 30, 1)
            self.assertNotEqual(account, 0)
            self.assertEqual(lib.QZAPI_SIPAccountCount(), 1)
            self.assertEqual(lib.QZAPI_SIPAccountIndex(account), 0)
            self.assertEqual(lib.QZAPI_SIPAccountRemove(account), 1)
            self.assertEqual(lib.QZAPI_SIPAccountCount(), 0)

            sipp_port = free_udp_port()
            before_call = int(time.time())
            self.run_sipp(["sipp", "127.0.0.1:%d" % sip_port, "-sf", ARGS[1], "-i", "127.0.0.1",
                           "-p", str(sipp_port), "-m", "1", "-s", "chan", "-timeout",
                           "30", "-timeout_error", "-nostdin", "-d", "3000"])
            # sipp holds the call for 3 s: the host reads the call back, and
            # a connected channel cannot be released from under its call.
            self.assertTrue(connected_now.wait(30), events)
            self.assertEqual(lib.QZAPI_SetChanReserved(0, 0), 0)
            self.assertEqual(lib.QZAPI_GetChanStatus(0), 3)
            self.assertIn(b"sipp", lib.QZAPI_GetChanCallerNum(0))
            self.assertIn(b"chan", lib.QZAPI_GetChanCalleeNum(0))
            self.assertEqual(lib.QZAPI_GetChanCallOriginate(0), 0)
            self.assertLessEqual(before_call, lib.QZAPI_GetChanCallStartTime(0))
            self.assertLessEqual(lib.QZAPI_GetChanCallStartTime(0), int(time.time()))
            self.assertEqual(lib.QZAPI_GetChanAudioCodec(0), 0)  # PCMU
            self.assertEqual(lib.QZAPI_GetPeerSIPIPAddress(0), b"127.0.0.1")
            call_id = lib.QZAPI_GetChanCallID(0).decode()
            from_tag = lib.QZAPI_GetChanCallFromTag(0).decode()
            to_tag = lib.QZAPI_GetChanCallToTag(0).decode()

            def copies(direction, start):
                with lock:
                    return [text for d, text in messages if d == direction and
                            text.startswith(start)]

            # The copies reach the host on the engine's thread, in their own time.
            self.assertTrue(wait_for(lambda: copies(0, "INVITE ") and copies(1, "SIP/2.0 200")),
                            messages)
            received, sent = copies(0, "INVITE "), copies(1, "SIP/2.0 200")
            # The copies of the INVITE and of our 200 carry the identity the
            # queries answer.
            self.assertEqual(len(received), 1, messages)
            self.assertTrue(sent, messages)
            self.assertEqual(call_id, header(received[0], "Call-ID"))
            self.assertIn("tag=" + from_tag, header(received[0], "From"))
            self.assertIn("SIPpTag00", from_tag)
            self.assertTrue(to_tag)
            self.assertIn("tag=" + to_tag, header(sent[0], "To"))

            recording = os.path.join(self.scratch, "call.wav")
            self.assertEqual(lib.QZAPI_SendRecordAudio(0, recording.encode(), 0, b"", 60, 0), 1)
            self.assertTrue(wait_for(lambda: lib.QZAPI_GetChanAudioRecordFileName(0) ==
                                     recording.encode()),
                            lib.QZAPI_GetChanAudioRecordFileName(0))

            self.assertTrue(idle.wait(30), events)
            self.wait_sipp()
            # The caller's BYE was copied to the host too.
            self.assertTrue(wait_for(lambda: copies(0, "BYE ")), messages)
            with lock:
                # Channel 1 may report going idle after its release above.
                events[:] = [event for event in events if event[1] == 0]
                names = [event[0] for event in events]
                self.assertEqual(names, ["Offered", "Connected", "Idle"], events)
                self.assertEqual(events[0][3], "127.0.0.1")
                self.assertIn("sipp", events[0][2])
            self.assertEqual(lib.QZAPI_GetChanStatus(0), 0)
            self.assertGreaterEqual(lib.QZAPI_GetChanCallEndTime(0),
                                    lib.QZAPI_GetChanCallStartTime(0))
            self.assertEqual(lib.QZAPI_Stop(), 1)
        finally:
            lib.QZAPI_DestroyGlobalEnvWrapper()


if __name__ == "__main__":
    mode, ARGS[:] = sys.argv[1], sys.argv[2:]
    case = {"c-host": CHost, "ctypes": PythonHost, "installed": InstalledCopy}[mode]
    suite = unittest.TestLoader().loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
