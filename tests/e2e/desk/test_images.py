"""Images and resources from real pages: made, read back, closed; bad input
refused with clear texts; held per window and dropped with the document."""

import os

import fwkit
from fwkit import driver, harness


class Images(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)

    def call(self, page, cmd, args=None):
        return self.d.call(page, cmd, args)

    def ok(self, page, cmd, args=None):
        r = self.call(page, cmd, args)
        self.assertTrue(r["ok"], (cmd, args, r))
        return r["value"]

    def test_images_held_per_window_and_document(self):
        self.start_shell()
        big = os.path.join(self.root, "big.png")
        with open(big, "wb") as f:
            f.write(fwkit.png(3000, 2000, b"\x00" * (3000 * 2000 * 4)))
        text = os.path.join(self.root, "note.txt")
        with open(text, "w") as f:
            f.write("not an image")
        # Each decoded or made image reads back as the same pixels.
        rids = [self.ok("main", "plugin:image|from_bytes", {"bytes": list(fwkit.PNG)}),
                self.ok("main", "plugin:image|new", {"rgba": list(fwkit.PIXELS), "width": 2, "height": 2})]
        for rid in rids:
            self.assertEqual(self.ok("main", "plugin:image|rgba", {"rid": rid}), list(fwkit.PIXELS))
            self.assertEqual(self.ok("main", "plugin:image|size", {"rid": rid}), {"width": 2, "height": 2})

        E = "invalid argument %s for command plugin:image|%s: %s"
        cases = [
            ("new", {"rgba": [1, 2, 3], "width": 2, "height": 2}, "rgba holds 3 bytes; width x height x 4 is 16"),
            ("new", {"rgba": [], "width": 100000, "height": 100000},
             "the image is 100000x100000 pixels; at most 4194304 pixels are allowed"),
            ("new", {"rgba": [256, 0, 0, 0], "width": 1, "height": 1}, E % ("rgba", "new", "expected an array of bytes")),
            ("new", {"rgba": [0, 0, 0, 0], "width": 1.5, "height": 1},
             E % ("width", "new", "expected a whole number of at least 1")),
            ("new", {"rgba": [0, 0, 0, 0], "width": 1}, E % ("height", "new", "required")),
            ("from_bytes", {"bytes": list(b"<svg xmlns='http://www.w3.org/2000/svg'/>")},
             "unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)"),
            ("from_bytes", {"bytes": list(fwkit.PNG[:40])}, None),  # cut short: a decoder error
            ("from_bytes", {"bytes": "iVBORw0KGgo="}, E % ("bytes", "from_bytes", "expected an array of bytes")),
            ("from_path", {"path": big}, "the image is 3000x2000 pixels; at most 4194304 pixels are allowed"),
            ("from_path", {"path": text}, "unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)"),
            ("from_path", {"path": self.root}, self.root + " is not a regular file"),
            ("from_path", {"path": "pic.png"}, E % ("path", "from_path", "expected an absolute path")),
            ("from_path", {"path": self.root + "/none.png"},
             "cannot open %s/none.png: No such file or directory (os error 2)" % self.root),
            ("rgba", {"rid": 424242}, "no image with id 424242"),
            ("size", {}, E % ("rid", "size", "required")),
        ]
        for cmd, args, want in cases:
            with self.subTest(cmd=cmd, args=str(args)[:60]):
                r = self.call("main", "plugin:image|" + cmd, args)
                self.assertFalse(r["ok"], r)
                if want is None:
                    self.assertTrue(r["error"].startswith("the image could not be decoded: "), r)
                else:
                    self.assertEqual(r["error"], want)

        # Closing frees the id; a second close and later use say so.
        self.assertIsNone(self.ok("main", "plugin:resources|close", {"rid": rids[0]}))
        self.assertEqual(self.call("main", "plugin:resources|close", {"rid": rids[0]}),
                         {"ok": False, "error": "no resource with id %d" % rids[0]})
        self.assertEqual(self.call("main", "plugin:image|size", {"rid": rids[0]}),
                         {"ok": False, "error": "no image with id %d" % rids[0]})

        # Another window does not see main's images.
        self.assertEqual(self.call("main", "zelto_open_window",
                                   {"url": "https://app.zelto.io/app/w?d=a", "label": "private-a"}),
                         {"ok": True, "value": None})
        self.assertEqual(self.call("a", "plugin:image|size", {"rid": rids[1]}),
                         {"ok": False, "error": "no image with id %d" % rids[1]})
        self.assertEqual(self.call("a", "plugin:resources|close", {"rid": rids[1]}),
                         {"ok": False, "error": "no resource with id %d" % rids[1]})
        self.assertEqual(self.ok("main", "plugin:image|size", {"rid": rids[1]}), {"width": 2, "height": 2})

        # A new document starts with none of the old one's.
        mine = self.ok("a", "plugin:image|new", {"rgba": [9, 9, 9, 9], "width": 1, "height": 1})
        # The page reloads when its driver asks for the next step, so this
        # step's answer is in first.
        self.d.run("a", "const f = window.fetch; window.fetch = function (u) {"
                        " if (String(u).startsWith('/__cmd')) { location.reload(); return new Promise(() => {}); }"
                        " return f.apply(this, arguments); }; return 1;")
        harness.wait_until(lambda: self.call("a", "plugin:image|size", {"rid": mine}) ==
                           {"ok": False, "error": "no image with id %d" % mine}, what="images dropped on reload")
        self.assertEqual(self.ok("main", "plugin:image|size", {"rid": rids[1]}), {"width": 2, "height": 2})


if __name__ == "__main__":
    harness.main()
