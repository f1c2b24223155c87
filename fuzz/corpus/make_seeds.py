#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (decode/ and scan/ next to this file).

Run it again after changing a seed here; the files it writes are committed.

fuzz_decode input: one byte for the charset name, then the response bytes.
fuzz_scan input: one byte for the way the rest becomes text (even: UTF-16LE
units; odd: one piece of a small alphabet per byte), then the rest.
fuzz_page_title input: the same layout as fuzz_scan's, with its own alphabet.
fuzz_naming input: one byte for where the rest splits into a title and an
extension, then the name's bytes.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

# The charset byte of fuzz_decode (index into its table of names).
UTF_8, UTF8, GB2312, UNICODE, LOWER_UTF_8, EMPTY_NAME = range(6)

MEDIA = "http://media.sorvik.com/works/2011/1142340998430352635.mp4"

PLAY_PAGE = f"""<!DOCTYPE html>
<html><head><meta charset="{{charset}}"><title>夜空中最亮的星 - 搜维克歌曲视频</title></head>
<body>
<div class="player">正在播放：夜空中最亮的星（翻唱·现场版）</div>
<script type="text/javascript">
var playInfo = {{worksId:"1142340998430352635",worksName:"夜空中最亮的星",worksUrl:"{MEDIA}",singer:"小敏",playCount:12345}};
</script>
<p>评论（3）：好听！你唱得真棒。</p>
</body></html>
"""


def decode_seeds():
    gbk_page = PLAY_PAGE.replace("{charset}", "gb2312").encode("gbk")
    utf8_page = PLAY_PAGE.replace("{charset}", "utf-8").encode("utf-8")
    ascii_run = b"<p>" + b"a" * 37  # long enough for the eight-byte fast path
    return {
        "empty": b"",
        "gb2312-empty-body": bytes([GB2312]),
        "utf8-empty-body": bytes([UTF8]),
        "ascii-with-nul": bytes([GB2312]) + b"abc\x00def\x7f",
        "play-page-gbk": bytes([GB2312]) + gbk_page,
        "play-page-utf8": bytes([UTF_8]) + utf8_page,
        "play-page-utf8-as-gb2312": bytes([GB2312]) + utf8_page,
        "play-page-gbk-as-utf8": bytes([UTF8]) + gbk_page,
        "play-page-gbk-as-unicode": bytes([UNICODE]) + gbk_page,
        "play-page-utf8-lowercase-name": bytes([LOWER_UTF_8]) + utf8_page,
        "play-page-gbk-empty-name": bytes([EMPTY_NAME]) + gbk_page,
        # A first byte with no room for its pair or group.
        "gb2312-lone-lead": bytes([GB2312, 0xD6]),
        "unicode-lone-lead-ab": bytes([UNICODE, 0xAB]),
        "gb2312-pair-then-lone-lead": bytes([GB2312, 0xD6, 0xD0, 0xD6]),
        "gb2312-lone-lead-after-ascii-run": bytes([GB2312]) + ascii_run + b"\xd6",
        "utf8-lone-lead": bytes([UTF_8, 0xE4]),
        "utf8-group-missing-last": bytes([UTF_8, 0xE4, 0xB8]),
        "utf8-group-missing-last-after-ascii-run": bytes([UTF8]) + ascii_run + b"\xe4\xb8",
        "utf8-group-then-lone-lead": bytes([UTF_8, 0xE4, 0xB8, 0xAD, 0xE4]),
        # Leads and follow bytes outside the code page's pairs.
        "gb2312-lead-80": bytes([GB2312, 0x80, 0x41]),
        "gb2312-lead-ff": bytes([GB2312, 0xFF, 0xFF]),
        "gb2312-follow-below-40": bytes([GB2312, 0xD6, 0x41, 0x81, 0x3F, 0x81, 0x7F]),
        "utf8-80-80-80": bytes([UTF_8, 0x80, 0x80, 0x80]),
        "utf8-ef-bf-bf": bytes([UTF_8, 0xEF, 0xBF, 0xBF, 0xFF, 0xFF, 0xFF]),
        # Follow bytes below 0x80 shorten the bit strings.
        "utf8-follow-below-80": bytes([UTF8, 0xE4, 0xB8, 0x41, 0xE4, 0x41, 0xB8, 0xC3, 0xA9, 0x41]),
        "utf8-short-follow-bytes": bytes([UTF8, 0xC2, 0xB7, 0x20, 0xE2, 0x80, 0x0A, 0xE4, 0x00, 0x00]),
    }


def utf16(text):
    return bytes([0]) + text.encode("utf-16-le")


def pieces(*indices):
    return bytes([1, *indices])


def scan_seeds():
    def entry(address):
        return f'worksUrl:"{address}",'

    later = entry("http://later/b.mp4")
    return {
        "empty": b"",
        "utf16-empty-text": bytes([0]),
        "play-page": utf16(PLAY_PAGE.replace("{charset}", "utf-8")),
        "shorter-than-key": utf16("worksUr"),
        "key-alone": utf16("worksUrl"),
        "key-other-case": utf16('WorksUrl:"http://a/b.mp4",worksurl:"http://c/d.mp4",'),
        "key-inside-word": utf16('myworksUrlX"abc",'),
        # The first comma at window positions 9 to 12, a good key after it.
        "comma-at-9": utf16('worksUrl,"http://a/b.mp4",' + later),
        "comma-at-10": utf16("worksUrl:," + later),
        "comma-at-11": utf16('worksUrl:",' + later),
        "comma-at-12": utf16('worksUrl:"",' + later),
        "comma-inside-address": utf16(entry("http://a/b,c.mp4")),
        "address-238": utf16(entry("a" * 238)),
        "address-239-then-later-key": utf16(entry("b" * 239) + " " + later),
        "key-without-comma-then-key": utf16("worksUrl" + "x" * 300 + later),
        "short-window-at-end": utf16("x" * 100 + 'worksUrl:"ab",'),
        "no-comma-anywhere": utf16('worksUrl:"http://a/b.mp4" worksUrl:"c"'),
        "utf16-odd-byte": bytes([0]) + "worksUrl".encode("utf-16-le") + b"\x2c",
        # Alphabet text: key piece, address, quote-comma; and a comma-at-9 piece run.
        "pieces-entry": pieces(1, 17, 5, 5, 18),
        "pieces-near-misses": pieces(10, 11, 12, 7, 8, 2, 0, 4, 3, 16, 18),
        "pieces-long-window": pieces(1, *([19] * 5), 18, 0, 2),
    }


def page_title_seeds():
    return {
        "empty": b"",
        "play-page": utf16(PLAY_PAGE.replace("{charset}", "utf-8")),
        "references": utf16("<TITLE x=1>&amp;&#x4E2D;&#20013;&#0;&#xD800;&#1234567;&#x;&nbsp;&bogus;</title >"),
        "white-space": utf16("<title>\n a \u3000\u00a0 b \t</title>"),
        "unclosed": utf16("<title>abc</titl"),
        "pieces-title": pieces(0, 27, 9, 22, 2),
        "pieces-near-misses": pieces(5, 4, 6, 16, 18, 3, 6, 0, 17, 21, 19, 23, 2),
    }


def naming_seeds():
    def named(split, name):
        return bytes([split]) + name

    return {
        "empty": b"",
        "chinese-mp4": named(12, "测试歌曲.mp4".encode("utf-8")),
        "gbk": named(8, "测试歌曲.mp4".encode("gbk")),
        "reserved": named(3, b"con.txt"),
        "controls-and-reserved-characters": named(0, "a\nb\tc\u202ed<>:\"|?*/\\.exe".encode("utf-8")),
        "dots-and-blanks": named(2, b" ..name.. "),
        "long-chinese": named(255, "歌".encode("utf-8") * 100 + b".mp4"),
        "ill-formed": named(1, b"a\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe6\xb5"),
    }


def write(folder, seeds):
    folder.mkdir(exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


write(HERE / "decode", decode_seeds())
write(HERE / "scan", scan_seeds())
write(HERE / "page_title", page_title_seeds())
write(HERE / "naming", naming_seeds())
