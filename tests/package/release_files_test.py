"""The release files that tests/package/make_packages had scripts/package write, read on Linux:
the file set and its checksums, the executable against the windows preset's, the notices, and the
installer's tables read back with msitools.

  release_files_test.py <packages folder> <windows preset's LarkonHelper.exe> <version> <next version>
"""
import hashlib
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PACKAGES, PRESET_PROGRAM, VERSION, NEXT_VERSION = sys.argv[1:5]
UPGRADE_CODE = "{EB58783D-34E0-4888-966B-D6341284D3F7}"
BUILDS = {"release": VERSION, "rebuild": VERSION, "newer": NEXT_VERSION}


def folder(build):
    return Path(PACKAGES) / build


def release_file_names(version):
    return ["LarkonHelper-%s.msi" % version, "LarkonHelper.exe", "SHA256SUMS", "THIRD_PARTY_NOTICES.txt"]


def following(version):
    """The next patch version: the upgrade range ends below it (versions here stay small)."""
    major, minor, patch = map(int, version.split("."))
    return "%d.%d.%d" % (major, minor, patch + 1)


def msi_table(build, table):
    """The rows of an installer table as lists of fields (msiinfo export: three header lines)."""
    package = folder(build) / ("LarkonHelper-%s.msi" % BUILDS[build])
    text = subprocess.run(["msiinfo", "export", str(package), table], check=True, capture_output=True,
                          text=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:] if line]


def msi_properties(build):
    return {row[0]: row[1] for row in msi_table(build, "Property")}


class ReleaseFiles(unittest.TestCase):
    def test_each_build_holds_exactly_the_four_files_and_their_checksums_verify(self):
        for build, version in BUILDS.items():
            with self.subTest(build):
                self.assertEqual(sorted(p.name for p in folder(build).iterdir()), release_file_names(version))
                listed = [line.split()[1] for line in (folder(build) / "SHA256SUMS").read_text().splitlines()]
                self.assertEqual(sorted(listed), sorted(set(release_file_names(version)) - {"SHA256SUMS"}))
                subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=folder(build), check=True)

    def test_the_checksums_catch_a_changed_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            copy = Path(scratch) / "release"
            shutil.copytree(folder("release"), copy)
            program = bytearray((copy / "LarkonHelper.exe").read_bytes())
            program[len(program) // 2] ^= 0x01
            (copy / "LarkonHelper.exe").write_bytes(program)
            checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=copy, capture_output=True, text=True)
            self.assertNotEqual(checked.returncode, 0)
            self.assertIn("LarkonHelper.exe: FAILED", checked.stdout)

    def test_the_packaged_program_is_byte_identical_to_the_windows_presets(self):
        preset = Path(PRESET_PROGRAM).read_bytes()
        for build in ("release", "rebuild"):
            with self.subTest(build):
                packaged = (folder(build) / "LarkonHelper.exe").read_bytes()
                self.assertEqual(hashlib.sha256(packaged).hexdigest(), hashlib.sha256(preset).hexdigest())
        self.assertNotEqual((folder("newer") / "LarkonHelper.exe").read_bytes(), preset)


class Notices(unittest.TestCase):
    def setUp(self):
        self.text = (folder("release") / "THIRD_PARTY_NOTICES.txt").read_text(encoding="utf-8")

    def test_every_build_writes_the_same_notices(self):
        for build in ("rebuild", "newer"):
            with self.subTest(build):
                self.assertEqual((folder(build) / "THIRD_PARTY_NOTICES.txt").read_text(encoding="utf-8"), self.text)

    def test_each_component_is_named_with_its_debian_package_and_licence(self):
        cases = [
            # component heading, Debian package, a line of its licence text
            ("MinGW-w64 runtime", "mingw-w64-x86-64-dev", "License: ZPL-2.1"),
            ("winpthreads", "mingw-w64-x86-64-dev", "Files: mingw-w64-libraries/winpthreads/*"),
            ("GCC C++ runtime", "g++-mingw-w64-x86-64-posix", "GCC RUNTIME LIBRARY EXCEPTION"),
            ("GCC support runtime", "gcc-mingw-w64-x86-64-posix", "GCC RUNTIME LIBRARY EXCEPTION"),
            ("GNU General Public License", "", "Version 3, 29 June 2007"),
        ]
        for component, package, licence in cases:
            with self.subTest(component):
                installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                                           text=True).stdout if package else ""
                heading = "%s: Debian package %s %s" % (component, package, installed) if package else component
                self.assertTrue(heading in self.text, "no heading: " + heading)
                self.assertTrue(licence in self.text, "no licence text: " + licence)

    def test_each_copyright_file_is_there_once_and_whole(self):
        for copyright in ("/usr/share/doc/mingw-w64-x86-64-dev/copyright", "/usr/share/doc/gcc-mingw-w64-base/copyright",
                          "/usr/share/common-licenses/GPL-3"):
            with self.subTest(copyright):
                self.assertEqual(self.text.count(Path(copyright).read_text(encoding="utf-8")), 1)


class Installer(unittest.TestCase):
    def test_it_is_a_64_bit_package_that_needs_no_elevation(self):
        package = folder("release") / ("LarkonHelper-%s.msi" % VERSION)
        summary = subprocess.run(["msiinfo", "suminfo", str(package)], check=True, capture_output=True,
                                 text=True).stdout
        fields = dict(line.split(": ", 1) for line in summary.splitlines() if ": " in line)
        self.assertEqual(fields["Template"], "x64;1033")
        word_count = int(fields["Source"].split()[0])  # msiinfo's name for the word count
        self.assertTrue(word_count & 0x8, "elevated privileges not required")
        self.assertTrue(word_count & 0x2, "compressed")
        self.assertNotIn("ALLUSERS", msi_properties("release"), "per-user")

    def test_product_properties_and_codes(self):
        product_codes = set()
        for build, version in BUILDS.items():
            with self.subTest(build):
                properties = msi_properties(build)
                self.assertEqual(properties["ProductName"], "Larkon Helper")
                self.assertEqual(properties["Manufacturer"], "Larkon Helper")
                self.assertEqual(properties["ProductVersion"], version)
                self.assertEqual(properties["UpgradeCode"], UPGRADE_CODE)
                self.assertEqual(properties["ARPPRODUCTICON"], "LarkonHelper.ico")
                product_codes.add(properties["ProductCode"])
        self.assertEqual(len(product_codes), len(BUILDS), "every build is a product of its own")

    def test_upgrade_range_covers_every_version_up_to_this_one_and_detects_newer_ones(self):
        for build, version in BUILDS.items():
            with self.subTest(build):
                rows = {row[6]: row for row in msi_table(build, "Upgrade")}
                upgrade, downgrade = rows["WIX_UPGRADE_DETECTED"], rows["WIX_DOWNGRADE_DETECTED"]
                self.assertEqual(upgrade[1:3], ["0.0.0", following(version)])
                self.assertEqual(int(upgrade[4]), 0x100, "minimum inclusive, maximum exclusive, not detect-only")
                self.assertEqual(downgrade[1:3], [version, ""])
                self.assertEqual(int(downgrade[4]), 0x2, "detect only, minimum exclusive")
                self.assertEqual([row[0] for row in msi_table(build, "LaunchCondition")], ["NOT WIX_DOWNGRADE_DETECTED"])

    def test_files_go_to_the_users_programs_folder(self):
        directories = {row[0]: row[1:] for row in msi_table("release", "Directory")}
        self.assertEqual(directories["INSTALLFOLDER"], ["LocalProgramsFolder", "Larkon Helper"])
        self.assertEqual(directories["LocalProgramsFolder"], ["LocalAppDataFolder", "Programs"])
        files = {row[2]: int(row[3]) for row in msi_table("release", "File")}
        self.assertEqual(files, {name: (folder("release") / name).stat().st_size
                                 for name in ("LarkonHelper.exe", "THIRD_PARTY_NOTICES.txt")})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
