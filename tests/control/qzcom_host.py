#!/usr/bin/env python3
"""A host with no C++ linkage: Python ctypes drives libqzsipctrl.so.

It registers the module into a scratch store, creates the control from the
store's ProgID through the module's class object, calls methods by name,
receives events through the control's connection point, starts the engine on
free ports and places a call to a sipp UAS through the control alone, then
hangs up, stops and unregisters. Checked besides: the run-time type
description, the automation error codes, and the unload answer while the
control lives.

Usage: qzcom_host.py LIBQZSIPCTRL.so SIPP-SCENARIO.xml QZCOM-REGSVR
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from udp_ports import free_udp_port, udp_port_taken  # noqa: E402

LIBRARY = None
SCENARIO = None
REGSVR = None

HRESULT = ctypes.c_int32
S_OK, S_FALSE = 0, 1
DISP_E_MEMBERNOTFOUND = -0x7FFDFFFD  # 0x80020003
DISP_E_TYPEMISMATCH = -0x7FFDFFFB  # 0x80020005
DISP_E_BADPARAMCOUNT = -0x7FFDFFF2  # 0x8002000E

VT_EMPTY, VT_I2, VT_I4, VT_R4, VT_R8, VT_DATE, VT_BSTR, VT_BOOL = 0, 2, 3, 4, 5, 7, 8, 11

libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]


class Guid(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16),
                ("data3", ctypes.c_uint16), ("data4", ctypes.c_uint8 * 8)]

    @staticmethod
    def parse(text):
        h = text.strip("{}").replace("-", "")
        g = Guid(int(h[0:8], 16), int(h[8:12], 16), int(h[12:16], 16))
        for i in range(8):
            g.data4[i] = int(h[16 + 2 * i:18 + 2 * i], 16)
        return g


IID_IQZUnknown = Guid.parse("7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0")
IID_IQZDispatch = Guid.parse("917337DE-7379-4739-AB2E-6722E25E7B3F")
IID_IQZClassFactory = Guid.parse("00FDA6D9-8039-40AE-B7ED-D670C02EBC11")
IID_IQZConnectionPointContainer = Guid.parse("8C0148D8-4A8C-463B-B4A7-5ADFD3A0C196")


class VariantValue(ctypes.Union):
    _fields_ = [("llVal", ctypes.c_int64), ("lVal", ctypes.c_int32), ("iVal", ctypes.c_int16),
                ("fltVal", ctypes.c_float), ("dblVal", ctypes.c_double),
                ("bstrVal", ctypes.c_void_p), ("byref", ctypes.c_void_p)]


class Variant(ctypes.Structure):
    _fields_ = [("vt", ctypes.c_uint16), ("r1", ctypes.c_uint16), ("r2", ctypes.c_uint16),
                ("r3", ctypes.c_uint16), ("value", VariantValue)]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("vt", ctypes.c_uint16)]


class MemberInfo(ctypes.Structure):
    _fields_ = [("dispid", ctypes.c_int32), ("name", ctypes.c_char_p),
                ("returnVt", ctypes.c_uint16), ("paramCount", ctypes.c_uint16),
                ("params", ctypes.POINTER(ParamInfo))]


class TypeInfo(ctypes.Structure):
    _fields_ = [("libraryName", ctypes.c_char_p), ("interfaceName", ctypes.c_char_p),
                ("eventInterfaceName", ctypes.c_char_p), ("libraryId", Guid),
                ("interfaceId", Guid), ("eventInterfaceId", Guid),
                ("versionMajor", ctypes.c_uint16), ("versionMinor", ctypes.c_uint16),
                ("lcid", ctypes.c_uint32), ("methods", ctypes.POINTER(MemberInfo)),
                ("methodCount", ctypes.c_uint32), ("events", ctypes.POINTER(MemberInfo)),
                ("eventCount", ctypes.c_uint32)]


def slot(obj, index, restype, *argtypes):
    """The function in the object's table at `index`, bound to the object."""
    table = ctypes.cast(obj, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    fn = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(table[index])
    return lambda *args: fn(obj, *args)


def release(obj):
    return slot(obj, 2, ctypes.c_uint32)()


def query(obj, iid):
    out = ctypes.c_void_p()
    hr = slot(obj, 0, HRESULT, ctypes.POINTER(Guid), ctypes.POINTER(ctypes.c_void_p))(
        ctypes.byref(iid), ctypes.byref(out))
    return hr, out.value


def to_variant(value, keep):
    v = Variant()
    if isinstance(value, bool):
        v.vt, v.value.iVal = VT_BOOL, -1 if value else 0
    elif isinstance(value, int):
        v.vt, v.value.lVal = VT_I4, value
    elif isinstance(value, float):
        v.vt, v.value.dblVal = VT_R8, value
    elif isinstance(value, str):
        text = ctypes.create_string_buffer(value.encode())
        keep.append(text)
        v.vt, v.value.bstrVal = VT_BSTR, ctypes.addressof(text)
    return v


def from_variant(v, owned):
    """The value as Python; an owned text is freed, as the host must."""
    if v.vt == VT_BSTR:
        text = ctypes.string_at(v.value.bstrVal).decode() if v.value.bstrVal else ""
        if owned and v.value.bstrVal:
            libc.free(v.value.bstrVal)
        return text
    if v.vt == VT_BOOL:
        return v.value.iVal != 0
    if v.vt == VT_I4:
        return v.value.lVal
    if v.vt == VT_I2:
        return v.value.iVal
    if v.vt == VT_R4:
        return v.value.fltVal
    if v.vt in (VT_R8, VT_DATE):
        return v.value.dblVal
    return None


class Dispatch:
    """Late-bound calls on an IQZDispatch pointer."""

    def __init__(self, obj):
        self.obj = obj
        self._ids = slot(obj, 3, HRESULT, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32))
        self._invoke = slot(obj, 4, HRESULT, ctypes.c_int32, ctypes.POINTER(Variant),
                            ctypes.c_uint32, ctypes.POINTER(Variant),
                            ctypes.POINTER(ctypes.c_uint32))
        self._typeinfo = slot(obj, 5, HRESULT, ctypes.POINTER(ctypes.POINTER(TypeInfo)))

    def dispid(self, name):
        out = ctypes.c_int32()
        hr = self._ids(name.encode(), ctypes.byref(out))
        return hr, out.value

    def invoke_id(self, dispid, *args):
        keep = []
        array = (Variant * max(1, len(args)))(*[to_variant(a, keep) for a in args])
        result = Variant()
        arg_err = ctypes.c_uint32(99)
        hr = self._invoke(dispid, array, len(args), ctypes.byref(result), ctypes.byref(arg_err))
        return hr, from_variant(result, hr == S_OK), arg_err.value

    def __call__(self, name, *args):
        hr, dispid = self.dispid(name)
        if hr != S_OK:
            raise LookupError(name)
        hr, value, _ = self.invoke_id(dispid, *args)
        if hr != S_OK:
            raise RuntimeError("%s failed: %#x" % (name, hr & 0xFFFFFFFF))
        return value

    def type_info(self):
        out = ctypes.POINTER(TypeInfo)()
        assert self._typeinfo(ctypes.byref(out)) == S_OK
        return out.contents


# The sink: an object of our own whose table Python fills.
QI_FN = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.POINTER(Guid),
                         ctypes.POINTER(ctypes.c_void_p))
REF_FN = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)
IDS_FN = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_char_p,
                          ctypes.POINTER(ctypes.c_int32))
INVOKE_FN = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(Variant),
                             ctypes.c_uint32, ctypes.POINTER(Variant),
                             ctypes.POINTER(ctypes.c_uint32))
TYPEINFO_FN = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_void_p)


class SinkTable(ctypes.Structure):
    _fields_ = [("QueryInterface", QI_FN), ("AddRef", REF_FN), ("Release", REF_FN),
                ("GetIDsOfNames", IDS_FN), ("Invoke", INVOKE_FN), ("GetTypeInfo", TYPEINFO_FN)]


class SinkObject(ctypes.Structure):
    _fields_ = [("table", ctypes.POINTER(SinkTable))]


class EventSink:
    def __init__(self, names):
        self.names = names
        self.events = []
        self.refs = 0
        # The callbacks stay referenced as long as the sink lives.
        self.table = SinkTable(QI_FN(self._qi), REF_FN(self._addref), REF_FN(self._release),
                               IDS_FN(lambda *a: -0x7FFFBFFF), INVOKE_FN(self._invoke),
                               TYPEINFO_FN(lambda *a: -0x7FFFBFFF))
        self.object = SinkObject(ctypes.pointer(self.table))

    def pointer(self):
        return ctypes.addressof(self.object)

    def _qi(self, this, iid, out):
        out[0] = this
        self.refs += 1
        return S_OK

    def _addref(self, this):
        self.refs += 1
        return self.refs

    def _release(self, this):
        self.refs -= 1
        return self.refs

    def _invoke(self, this, dispid, args, argc, result, arg_err):
        values = [from_variant(args[i], False) for i in range(argc)]
        self.events.append((self.names.get(dispid, str(dispid)), values))
        return S_OK


def read_values(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            values[key] = value
    return values


class ControlFromPython(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="qzcom-host-")
        self.root = os.path.join(self.scratch, "registry")
        self.lib = ctypes.CDLL(LIBRARY)
        self.lib.QZ_DllRegisterServerAt.argtypes = [ctypes.c_char_p]
        self.lib.QZ_DllRegisterServerAt.restype = HRESULT
        self.lib.QZ_DllUnregisterServerAt.argtypes = [ctypes.c_char_p]
        self.lib.QZ_DllUnregisterServerAt.restype = HRESULT
        self.lib.DllCanUnloadNow.restype = HRESULT
        self.lib.DllGetClassObject.argtypes = [ctypes.POINTER(Guid), ctypes.POINTER(Guid),
                                               ctypes.POINTER(ctypes.c_void_p)]
        self.lib.DllGetClassObject.restype = HRESULT
        self.sipp = None

    def tearDown(self):
        if self.sipp is not None and self.sipp.poll() is None:
            self.sipp.kill()
            self.sipp.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def create_by_progid(self, progid):
        entry = read_values(os.path.join(self.root, "ProgID", progid + ".reg"))
        clsid = Guid.parse(entry["CLSID"])
        klass = read_values(os.path.join(self.root, "CLSID", entry["CLSID"], "class.reg"))
        self.assertEqual(os.path.realpath(klass["Library"]), os.path.realpath(LIBRARY))
        factory = ctypes.c_void_p()
        self.assertEqual(self.lib.DllGetClassObject(ctypes.byref(clsid),
                                                    ctypes.byref(IID_IQZClassFactory),
                                                    ctypes.byref(factory)), S_OK)
        create = slot(factory.value, 3, HRESULT, ctypes.c_void_p, ctypes.POINTER(Guid),
                      ctypes.POINTER(ctypes.c_void_p))
        control = ctypes.c_void_p()
        self.assertEqual(create(None, ctypes.byref(IID_IQZDispatch), ctypes.byref(control)), S_OK)
        release(factory.value)
        return control.value

    def start_sipp(self, port):
        with open(SCENARIO) as f:
            text = f.read().replace("@USER@", "bob").replace("@PORT@", str(port))
        filled = os.path.join(self.scratch, "uas.xml")
        with open(filled, "w") as f:
            f.write(text)
        log = open(os.path.join(self.scratch, "sipp.log"), "w")
        self.sipp = subprocess.Popen(
            ["sipp", "-sf", filled, "-i", "127.0.0.1", "-p", str(port), "-mp",
             str(free_udp_port()), "-m", "1", "-timeout", "30", "-timeout_error", "-nostdin",
             "-trace_err", "-error_file", filled + ".err"],
            stdout=log, stderr=subprocess.STDOUT)
        deadline = time.time() + 10
        while not udp_port_taken(port):
            self.assertLess(time.time(), deadline, "sipp does not listen")
            time.sleep(0.02)

    def pump(self, control, sink, name, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            control("ProcessQZAPIEvent")
            if any(event[0] == name for event in sink.events):
                return True
            time.sleep(0.01)
        return False

    def test_a_call_to_sipp_through_the_control_alone(self):
        self.assertEqual(self.lib.QZ_DllRegisterServerAt(self.root.encode()), S_OK)
        idl = os.path.join(self.root, "TypeLib", "{7B661C59-A983-41B3-A910-7ACC72EBB8CD}",
                           "1.0", "QZSIPCTRLLib.idl.txt")
        with open(idl) as f:
            self.assertIn("[id(11)] void SendMake(long ChanID, BSTR sCallee, BSTR sCaller);",
                          f.read())
        self.assertEqual(self.lib.DllCanUnloadNow(), S_OK)

        obj = self.create_by_progid("QZSIPCTRL.QZSIPAPICtrl.1")
        self.assertEqual(self.lib.DllCanUnloadNow(), S_FALSE)
        control = Dispatch(obj)

        info = control.type_info()
        self.assertEqual(info.methodCount, 153)
        self.assertEqual(info.eventCount, 39)
        names = {info.events[i].dispid: info.events[i].name.decode()
                 for i in range(info.eventCount)}
        self.assertEqual(names[37], "OnCallIdleEx")

        # Refusals, not crashes.
        self.assertEqual(control.invoke_id(48)[0], DISP_E_MEMBERNOTFOUND)
        self.assertEqual(control.invoke_id(11, 0)[0], DISP_E_BADPARAMCOUNT)
        hr, _, arg_err = control.invoke_id(11, "abc", "", "")
        self.assertEqual((hr, arg_err), (DISP_E_TYPEMISMATCH, 0))
        self.assertEqual(control.dispid("sendmake"), (S_OK, 11))

        # Events through the connection point.
        hr, container = query(obj, IID_IQZConnectionPointContainer)
        self.assertEqual(hr, S_OK)
        point = ctypes.c_void_p()
        events_iid = info.eventInterfaceId
        find = slot(container, 3, HRESULT, ctypes.POINTER(Guid), ctypes.POINTER(ctypes.c_void_p))
        self.assertEqual(find(ctypes.byref(events_iid), ctypes.byref(point)), S_OK)
        release(container)
        sink = EventSink(names)
        cookie = ctypes.c_uint32()
        advise = slot(point.value, 4, HRESULT, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32))
        self.assertEqual(advise(sink.pointer(), ctypes.byref(cookie)), S_OK)

        # The engine on free ports, configured through the control.
        rtp = free_udp_port() & ~1
        settings = {
            "qzsrv.net.port": 0, "qzsrv.sip.ip.address": "127.0.0.1", "qzsrv.sip.ip.port": 0,
            "qzsrv.sip.use.nat.addr": 1, "qzsrv.sip.dyn.map.rtp": 0,
            "qzsrv.set.process.priority": 0, "qzsrv.sip.prefered.codec": "0,8",
            "qzsrv.sip.channum.per.span": 2, "qzsrv.sip.reg.client.num": 0,
            "qzsrv.sip.rtpstartrange": rtp, "qzsrv.sip.rtpendrange": rtp + 16,
            "qzsrv.log.level": 4, "qzsrv.log.filename": os.path.join(self.scratch, "engine.log"),
        }
        ini = os.path.join(self.scratch, "engine.ini")
        with open(ini, "w") as f:
            f.writelines("%s=%s\n" % item for item in settings.items())
        control("CFGSetValue", "qzsrv.config.filename", ini)
        self.assertEqual(control("CFGGetValue", "qzsrv.config.filename", ""), ini)
        self.assertTrue(control("CreateEnv"))
        self.assertTrue(control("StartServer"))
        self.assertEqual(control("GetTotalChannelNumber"), 2)

        port = free_udp_port()
        self.start_sipp(port)
        callee = "sip:bob@127.0.0.1:%d" % port
        control("SendMake", 0, callee, "sip:alice@127.0.0.1")
        self.assertTrue(self.pump(control, sink, "OnCallConnected"), sink.events)
        self.assertIn(("OnCallDialing", [0, "sip:alice@127.0.0.1", callee]), sink.events)
        # The direct queries answer the live call.
        self.assertEqual(control("GetChanStatus", 0), 3)
        self.assertEqual(control("GetChanCalleeNum", 0), callee)
        self.assertTrue(control("GetChanCallOriginate", 0))
        self.assertIn(control("GetChanAudioCodec", 0), (0, 8))
        self.assertEqual(control("GetPeerSIPIPAddress", 0), "127.0.0.1")
        self.assertEqual(control("GetPeerSIPIPPort", 0) & 0xFFFF, port)
        self.assertEqual(control("GetChanLastMsgCode", 0), 200)
        control("SendHangUp", 0, 0, "")
        self.assertTrue(self.pump(control, sink, "OnCallIdleEx"), sink.events)
        self.assertIn(("OnCallIdle", [0]), sink.events)
        self.assertEqual(control("GetChanStatus", 0), 0)
        # Every SIP message of the call went to the host as well.
        sent = [e[1] for e in sink.events if e[0] == "OnSIPMsg" and e[1][0] == 1]
        self.assertTrue(any(args[5].startswith("INVITE ") and args[4] == port for args in sent),
                        sink.events)
        self.assertEqual(self.sipp.wait(timeout=20), 0, "the sipp scenario failed")

        self.assertTrue(control("StopServer"))
        self.assertTrue(control("DestroyEnv"))
        unadvise = slot(point.value, 5, HRESULT, ctypes.c_uint32)
        self.assertEqual(unadvise(cookie.value), S_OK)
        release(point.value)
        self.assertEqual(release(obj), 0)
        self.assertEqual(sink.refs, 0)
        self.assertEqual(self.lib.DllCanUnloadNow(), S_OK)

        # Unregistered: the classes go, the categories stay.
        self.assertEqual(self.lib.QZ_DllUnregisterServerAt(self.root.encode()), S_OK)
        left = sorted(os.path.relpath(os.path.join(folder, name), self.root).split("/")[0]
                      for folder, _, files in os.walk(self.root) for name in files)
        self.assertEqual(left, ["Component Categories"] * 2 + ["ImplementedCategories"] * 2)
        self.assertEqual(len(os.listdir(os.path.join(self.root, "Component Categories"))), 2)


    def test_the_registration_tool_registers_twice_and_unregisters(self):
        def files():
            return sorted(os.path.relpath(os.path.join(folder, name), self.root)
                          for folder, _, names in os.walk(self.root) for name in names)

        def run(*args):
            return subprocess.run([REGSVR, *args], capture_output=True, text=True, timeout=60)

        self.assertEqual(run("--root", self.root, LIBRARY).returncode, 0)
        first = files()
        self.assertEqual(len(first), 10)
        self.assertEqual(run("--root", self.root, LIBRARY).returncode, 0)
        self.assertEqual(files(), first)
        klass = read_values(os.path.join(self.root, "CLSID",
                                         "{8945C9E9-3B85-40C8-8550-44A212019735}", "class.reg"))
        self.assertEqual(klass["ProgID"], "QZSIPCTRL.QZSIPAPICtrl.1")
        self.assertEqual(run("-u", "--root", self.root, LIBRARY).returncode, 0)
        self.assertEqual([f.split("/")[0] for f in files()],
                         ["Component Categories"] * 2 + ["ImplementedCategories"] * 2)
        self.assertEqual(run("--root", self.root, "/nonexistent/lib.so").returncode, 2)
        self.assertEqual(run().returncode, 2)


if __name__ == "__main__":
    LIBRARY, SCENARIO, REGSVR = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
