#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Besides well-formed examples of each input, it writes the shapes that cost a reader more than
their size if it is not careful: deep nesting, objects with thousands of keys, long runs of one
character. Each stays within the 64 KiB the fuzzers try. Run it again after changing it; the
files are checked in.
"""
import hashlib
import json
import os
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"
DEMO = ROOT.parent / "demo"
LIMIT = 65536


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    assert len(data) <= LIMIT, (target, name, len(data))
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def demo_text(path):
    text = (DEMO / path).read_text(encoding="utf-8")
    for key, value in {"@CDN@": "http://127.0.0.1:8080", "@HOST@": "http://127.0.0.1:8080", "@MAJOR@": "1",
                       "@MINOR@": "4", "@BUILD@": "20", "@SHORTTS@": "20270101", "@DEBUG@": "false"}.items():
        text = text.replace(key, value)
    return text


def deep(depth, open_="[", close="]", inner="1"):
    return open_ * depth + inner + close * depth


def many_keys(n, first=""):
    body = ",".join('"k%d":%d' % (i, i) for i in range(n))
    return "{" + (first + "," if first else "") + body + "}"


def repeated_keys(n):
    return "{" + ",".join('"k%d":[%d]' % (i % 50, i) for i in range(n)) + "}"


# Shapes every JSON reader gets.
def json_shapes():
    return {
        "deep_arrays": deep(30000),                                 # 60 KB of brackets
        "deep_objects": deep(6000, '{"a":', "}"),
        "deep_unclosed": "[" * 60000,
        "deep_at_limit": deep(199),
        "many_keys": many_keys(5000),
        "repeated_keys": repeated_keys(3000),
        "long_string": '"' + "a" * 60000 + '"',
        "long_escapes": '"' + "\\u516c" * 10000 + '"',
        "numbers": "[1, -0, 0.5e-300, 1e308, -9223372036854775808, 18446744073709551615, 3.0]",
    }


def main():
    if CORPUS.exists():
        shutil.rmtree(CORPUS)

    shapes = json_shapes()
    service = demo_text("cdn-template/service.json")
    service_dat = demo_text("streaming-assets/service.dat.in")
    maintenance = demo_text("cdn-template/notice/maintenance.json")
    notices = [demo_text("cdn-template/notice/%s.json" % n) for n in ("activity", "info", "update", "service")]

    # json_document: the raw reader.
    for name, text in shapes.items():
        write("json_document", name, text)
    write("json_document", "service", service)
    write("json_document", "mixed", '{"b":1,"a":{"z":[1,2.5,"x",null,true],"y":{}},"b":[2]}')

    # service_records: first byte odd = service.dat, even = the service record.
    write("service_records", "service_dat", b"\x01" + service_dat.encode())
    write("service_records", "service", b"\x00" + service.encode())
    write("service_records", "service_many_keys", b"\x00" + many_keys(5000, '"major":1,"serverList":[]').encode())
    write("service_records", "service_deep", b"\x00" + ('{"serverList":' + deep(20000) + "}").encode())
    write("service_records", "service_long_text",
          b"\x00" + ('{"major":1,"abPath":"' + "\\u516c\\/" * 4000 + '","serverList":[{"serverType":1,"loginURL":"' +
                    "h" * 20000 + '"}]}').encode())
    write("service_records", "service_dat_many_keys", b"\x01" + many_keys(5000, '"isDebug":true').encode())
    write("service_records", "custom_entry",
          b"\x00" + b'{"serverList":[{"serverType":3,"loginURL":"http://h:1/a","webURL":"w"},{"serverType":3}]}')

    # notices: first byte odd = maintenance, even = an announcement list.
    write("notices", "maintenance", b"\x01" + maintenance.encode())
    write("notices", "maintenance_wide_times", b'\x01{"maintenanceFlag":1,"startTime":-99999999999999,"endTime":99999999999999}')
    for i, text in enumerate(notices):
        write("notices", "list%d" % i, b"\x00" + text.encode())
    write("notices", "list_many_keys", b"\x00" + ("[" + many_keys(5000, '"NOTICEID":1') + "]").encode())
    write("notices", "list_long_text",
          b"\x00" + ('[{"NoticeId":1,"Title":"' + "\u516c" * 8000 + '","Content":"' + "\\n" * 15000 + '"}]').encode())
    write("notices", "maintenance_many_keys", b"\x01" + many_keys(5000, '"maintenanceFlag":1').encode())
    write("notices", "maintenance_deep", b"\x01" + ('{"whiteUidList":' + deep(20000) + "}").encode())
    write("notices", "list_deep", b"\x00" + ("[{\"content\":" + deep(20000) + "}]").encode())

    # tables: bits 3-4 of the first byte choose the row class, bits 0-2 the load.
    item_rows = ",".join('{"m_nKey":%d,"m_sName":"n%d","m_szIds":[1,2],"m_szRates":[[0.5]],"m_Sub":{"a":1}}' % (i, i)
                         for i in range(5))
    item_table = '{"m_sClass":"DRFuzzItem","m_sKey":"m_nKey","m_szItems":[%s]}' % item_rows
    ai_rows = ('{"m_nKey":1,"m_szBossSkillModelList":{"id":5}},{"m_szBossSkillModelList":{"id":6}},'
               '{"m_nKey":3,"m_szBossSkillModelList":[{"id":7},{"id":8}]}')
    ai_table = '{"m_sClass":"DRCPNAI","m_sKey":"m_nKey","m_szItems":[%s]}' % ai_rows
    typed = ('{"m_sKey":"m_nKey","m_szItems":[{"$type":"Quorvane.DRFuzzItem, Game","m_nKey":1,'
             '"m_Sub":{"$type":"Quorvane.FuzzSub","a":4},"m_szIds":{"$type":"Quorvane.DRFuzzItem","$values":[1,2]}}]}')
    for load in range(4):
        write("tables", "items_load%d" % load, bytes([load]) + item_table.encode())
        write("tables", "ai_load%d" % load, bytes([0x10 | load]) + ai_table.encode())
    write("tables", "text_keys", bytes([0x08 | 1 | 4]) + item_table.encode())
    write("tables", "typed", b"\x02" + typed.encode())
    write("tables", "repeated_key", b"\x02" + b'{"m_sKey":"m_nKey","m_szItems":[{"m_nKey":7},{"m_nKey":7}]}')
    write("tables", "deep_row", b"\x02" + ('{"m_sKey":"m_nKey","m_szItems":[{"m_nKey":1,"x":%s}]}' % deep(20000)).encode())
    write("tables", "ai_deep", b"\x12" + (
        '{"m_sKey":"m_nKey","m_szItems":[{"m_nKey":1,"m_szBossSkillModelList":{"id":1,"x":%s}}]}' % deep(20000)).encode())
    many_rows = ",".join('{"m_nKey":%d}' % i for i in range(4000))
    write("tables", "many_rows", b"\x02" + ('{"m_sKey":"m_nKey","m_szItems":[%s]}' % many_rows).encode())
    write("tables", "long_text_row",
          b"\x02" + ('{"m_sKey":"m_nKey","m_szItems":[{"m_nKey":1,"m_sName":"' + "\\u516c" * 10000 + '"}]}').encode())
    write("tables", "ai_many_rows", b"\x12" + ('{"m_sKey":"m_nKey","m_szItems":[%s]}' % ",".join(
        '{"m_nKey":%d,"m_szBossSkillModelList":{"id":%d}}' % (i, i) for i in range(1200))).encode())
    write("tables", "row_many_keys", b"\x02" + ('{"m_sKey":"m_nKey","m_szItems":[%s]}' % many_keys(4000, '"m_nKey":1')).encode())

    # sdk_receivers: first byte chooses the receiver (33 of them).
    login = json.dumps({"uid": "10001", "open_id": "o1", "channel_user_id": "c", "token": "t", "userName": "u",
                        "is_guest": "0", "age": "18", "account_type": "1", "is_white": "true"})
    samples = [login, '{"tp":"2"}', '{"status":"1"}', '{"type":"ad","status":"2"}',
               '{"openId":"o","serverId":"s","roleId":"r"}', '{"content":"c","suggest":"pass","label":"100"}',
               '{"code":"-1","msg":"failed"}', '{"modName":"m","jsonRes":"{}","msg":"x"}',
               '{"isNotch":"true","notchHeight":"80"}', '[1,2]', "plain text", ""]
    for receiver in range(33):
        write("sdk_receivers", "r%02d" % receiver, bytes([receiver]) + samples[receiver % len(samples)].encode())
    write("sdk_receivers", "login_many_keys", b"\x02" + many_keys(5000, '"uid":"1"').encode())
    write("sdk_receivers", "login_deep", b"\x02" + ('{"uid":' + deep(30000) + "}").encode())
    write("sdk_receivers", "login_long_text", b"\x02" + ('{"uid":"' + "9" * 30000 + '","token":"' + "\\\"" * 10000 + '"}').encode())
    write("sdk_receivers", "page_many_keys", bytes([14]) + many_keys(5000, '"code":"1"').encode())
    write("sdk_receivers", "numbers", b"\x1d" + b'{"status":" -2147483648 ","label":"99999999999999999999"}')

    # manifest and its signature envelope.
    bundles = [{"name": "%064x.bundle" % i, "size": 1000 + i, "hash": "%064x" % (i * 7919)} for i in range(3)]
    assets = [{"location": "Assets/Design/GameCfg/AllHotATOs", "kind": "record", "type": "HotATOCfg", "bundle": 0},
              {"location": "Assets/HotDlls/QuorvGame.dll", "kind": "text", "bundle": 1},
              {"location": "Assets/Scenes/Quorv", "kind": "scene", "bundle": 2}]
    manifest = json.dumps({"format": 1, "package": "DefaultPackage", "version": "1.4.20",
                           "bundles": bundles, "assets": assets}, separators=(",", ":"))
    write("manifest", "demo", manifest)
    many = {"format": 1, "package": "DefaultPackage", "version": "1.4.20",
            "bundles": [{"name": "b%d.bundle" % i, "size": i, "hash": "0" * 64} for i in range(300)],
            "assets": [{"location": "Assets/A%d" % i, "kind": "text", "bundle": i % 300} for i in range(300)]}
    write("manifest", "many", json.dumps(many, separators=(",", ":")))
    write("manifest", "unsafe_name", manifest.replace(bundles[0]["name"], "../escape"))
    write("manifest", "repeated_bundle", manifest.replace(bundles[1]["name"], bundles[0]["name"]))
    write("manifest", "deep", '{"format":1,"bundles":' + deep(30000) + "}")
    write("manifest", "many_keys", many_keys(5000, '"format":1,"package":"p","version":"v"'))
    write("manifest", "huge_sizes", manifest.replace('"size":1000', '"size":18446744073709551615'))
    write("manifest_signature", "signed", b"\x01\n" + manifest.encode())
    write("manifest_signature", "signed_expected", b"\x07\n" + manifest.encode())
    write("manifest_signature", "unsigned", b"\x00" + ("ab" * 64).encode() + b"\n" + manifest.encode())
    write("manifest_signature", "signed_many", b"\x01\n" + json.dumps(many, separators=(",", ":")).encode())
    write("manifest_signature", "signed_deep", b"\x01\n" + ('{"format":1,"assets":' + deep(30000) + "}").encode())
    write("manifest_signature", "long_signature", b"\x00" + (" " * 30000 + "ab" * 64 + " " * 30000).encode() + b"\n" +
          manifest.encode())
    write("manifest_signature", "short_signature", b"\x00  abcd  \n" + manifest.encode())

    # bundle: first byte even = raw bytes, odd = pieces to write and read back.
    def bundle(entries):
        header = b"QVBD" + struct.pack("<II", 1, len(entries))
        table_size = sum(4 + len(loc) + 1 + 16 for loc, _ in entries)
        offset = len(header) + table_size
        table = b""
        for loc, data in entries:
            table += struct.pack("<I", len(loc)) + loc + b"\x00" + struct.pack("<QQ", offset, len(data))
            offset += len(data)
        return header + table + b"".join(d for _, d in entries)
    write("bundle", "raw", b"\x00" + bundle([(b"Assets/Design/GameCfg/AllHotATOs", b'{"allHotATOS":[]}'),
                                              (b"Assets/Scenes/Quorv", b"{}")]))
    write("bundle", "raw_many", b"\x00" + bundle([(b"A%d" % i, b"x") for i in range(2000)]))
    write("bundle", "raw_bad_offset", b"\x00" + b"QVBD" + struct.pack("<II", 1, 1) + struct.pack("<I", 1) + b"A\x00" +
          struct.pack("<QQ", 2 ** 63, 2 ** 63))
    write("bundle", "raw_long_location", b"\x00" + bundle([(b"A" * 60000, b"x")]))
    write("bundle", "pieces", b"\x01" + b"\xff".join([b"Assets/A", b"bytes", b"Assets/B", b"", b"Assets/A", b"again"]))

    # metadata_image: first byte even = raw image, odd = name and payload to build one.
    def image(name, payload):
        return (b"QMDI" + struct.pack("<HH", 1, len(name)) + name + struct.pack("<Q", len(payload)) +
                hashlib.blake2b(payload, digest_size=32).digest() + payload)
    payload = (DEMO / "game/QuorvRuntime.metadata.txt").read_bytes()[:4000]
    write("metadata_image", "valid", b"\x00" + image(b"QuorvRuntime", payload))
    write("metadata_image", "superset", b"\x02" + image(b"System.Core", b"x" * 100))
    write("metadata_image", "bad_length", b"\x00" + image(b"M", b"abc")[:-1])
    write("metadata_image", "build", b"\x01QuorvRuntime\n" + payload)
    write("metadata_image", "large", b"\x00" + image(b"Large", b"L" * 60000))
    write("metadata_image", "long_name", b"\x00" + image(b"n" * 65000, b"p"))

    # format: first byte's low bits choose composite (0) or number formats (1-3), the rest the culture.
    for i, fmt in enumerate(["{0:N0} | {1:X} | {2:F1} | {3:P1} | {4} | {5} | {6:yyyy-MM-dd HH:mm:ss}",
                             "{0,10:D12} {1,-5} {{literal}} {2:0.00} {2:#,##0.###} {3:E3} {2:R} {2:G}",
                             "{6:o} {6:G} {6:d} {6:T}", "{" * 30000, "{0:" + "0" * 30000 + "}",
                             "{0:" + "#," * 20000 + "}", "{9}", "{0:F99}"]):
        write("format", "composite%d" % i, bytes([4 * (i % 5)]) + fmt.encode())
    for i, spec in enumerate(["F2", "N0", "P1", "0.00", "#,##0", "E10", "X8", "D9", "G17", "R", "00.00;(00.00);zero",
                              "0" * 30000, "#" * 30000 + ".0", "," * 30000 + "0", "'" + "a" * 30000 + "'"]):
        value = struct.pack("<d", 1234.5678) if i % 3 == 0 else struct.pack("<q", -1234567)
        write("format", "number%d" % i, bytes([1 + i % 3 + 4 * (i % 5)]) + value + spec.encode())

    # date_pattern: first byte odd = ParseExact(text NUL pattern), even = ToString of a pattern.
    when = struct.pack("<q", 638502589891230000)
    for i, pattern in enumerate(["yyyy-MM-dd HH:mm:ss", "yyyy'-'MM'-'dd'T'HH':'mm':'ss.fffffffK zzz",
                                 "ddd dddd MMM MMMM h tt FFF", "G", "o", "%d", "\\y\\M 'quoted' \"also\"",
                                 "-" * 60000 + "yyyy", "y" * 60000, "'" + "x" * 60000 + "'", ":" * 60000,
                                 "\\-" * 30000]):
        write("date_pattern", "write%d" % i, bytes([(i % 4) * 2]) + when + pattern.encode())
    for i, (text, pattern) in enumerate([("2024-05-01 14:03:09", "yyyy-MM-dd HH:mm:ss"),
                                         ("2024-05-01_14-03-09.25", "yyyy-MM-dd_HH-mm-ss.ff"),
                                         ("-" * 30000 + "2024", "-" * 30000 + "yyyy"),
                                         ("5/1/2024", "M/d/yyyy"),
                                         ("x" * 30000 + "2024", "'" + "x" * 30000 + "'yyyy"),
                                         ("2" * 30000, "y" * 30000)]):
        write("date_pattern", "read%d" % i, bytes([1 + 2 * (i % 2)]) + text.encode() + b"\x00" + pattern.encode())

    # scene: scene files with the FuzzProbe component.
    write("scene", "start", (DEMO / "streaming-assets/Scenes/Start.scene.json").read_bytes().replace(
        b'"type": "', b'"type": "FuzzProbe", "was": "'))
    write("scene", "probe", '{"name":"S","objects":[{"name":"A","layer":2,"tag":"t","components":'
                            '[{"type":"FuzzProbe","fields":{"v":[1,{"x":2}]}}],"children":[{"name":"B","active":false}]}]}')
    write("scene", "deep_children", '{"objects":[' + '{"children":[' * 3000 + "{}" + "]}" * 3000 + "]}")
    write("scene", "deep_fields", '{"objects":[{"components":[{"type":"FuzzProbe","fields":{"v":' + deep(25000) + "}}]}]}")
    write("scene", "many_objects", '{"objects":[' + ",".join('{"name":"o%d"}' % i for i in range(3000)) + "]}")
    write("scene", "long_names", '{"objects":[{"name":"' + "n" * 30000 + '","tag":"' + "\\u516c" * 5000 + '"}]}')
    write("scene", "many_keys", many_keys(5000, '"objects":[]'))


if __name__ == "__main__":
    main()
