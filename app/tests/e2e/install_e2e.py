#!/usr/bin/env python3
"""Installing the application, and the build-tree route that scripts/run.sh takes:

    install_e2e.py <build folder> <source folder> <output folder>

Installs the build into a fresh prefix under <output folder> and checks the program, its
desktop entry and its icon; starts the installed program, from a folder far from the
source and build trees, and checks that its page loads and answers a command; then
registers the build-tree program as run.sh does, with the XDG folders under <output
folder>, and checks the entry it writes."""

import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_app import app_environment, app_window, check  # noqa: E402

BUILD, SOURCE, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
ICON = os.path.join(SOURCE, "app", "startup", "icons", "vireoviewer.xpm")


def desktop_entry(path):
    """The keys of a desktop entry's one group, after checking its header."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines[0] == "[Desktop Entry]", path + " starts with its group header")
    return dict(line.split("=", 1) for line in lines[1:] if line)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_installed_tree(prefix):
    program = os.path.join(prefix, "bin", "vireoviewer")
    check(os.access(program, os.X_OK), "the program is installed in bin")
    entry = desktop_entry(os.path.join(prefix, "share", "applications", "app.vireoviewer.desktop"))
    check(entry.get("Type") == "Application" and entry.get("Name") == "Vireo Viewer", "the entry names the application")
    check(entry.get("Exec") == "vireoviewer %u", "the entry runs the installed program with the link")
    check("x-scheme-handler/vireoviewer" in entry.get("MimeType", "").split(";"), "the entry takes vireoviewer: links")
    check(entry.get("Icon") == "vireoviewer", "the entry names the icon")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "32x32", "apps", "vireoviewer.xpm")
    check(os.path.exists(icon) and read(icon) == read(ICON), "the icon is installed in the hicolor theme")
    return program


def check_installed_program_runs(program):
    env = app_environment(os.path.join(OUT, "home"))
    elsewhere = os.path.join(OUT, "elsewhere")
    os.makedirs(elsewhere)
    os.chdir(elsewhere)
    with app_window(program, env) as d:
        d.start()
        check(d.s("GET", "/title") == "Vireo Viewer", "the installed program's page loads from the embedded assets")
        voices = d.run_async("""
            const done = arguments[arguments.length - 1];
            window.vireo.invoke("tts_list_voices").then(done, (e) => done({failed: String(e)}));
        """)
        check(voices == [], "the installed program's page reaches its commands")


def check_build_tree_registration():
    program = os.path.join(BUILD, "app", "vireoviewer")
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(OUT, "user", "data")
    env["XDG_CONFIG_HOME"] = os.path.join(OUT, "user", "config")
    subprocess.run([os.path.join(SOURCE, "scripts", "install-desktop-entry.sh"), program], env=env, check=True)
    entry = desktop_entry(os.path.join(env["XDG_DATA_HOME"], "applications", "vireoviewer.desktop"))
    check(entry.get("Exec") == '"%s" %%u' % os.path.realpath(program), "the user's entry runs the build-tree program")
    icon = os.path.join(env["XDG_DATA_HOME"], "icons", "hicolor", "32x32", "apps", "vireoviewer.xpm")
    check(os.path.exists(icon) and read(icon) == read(ICON), "the user's icon is the application's")


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    prefix = os.path.join(OUT, "prefix")
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], env=env, check=True, stdout=subprocess.DEVNULL)
    check_installed_program_runs(check_installed_tree(prefix))
    check_build_tree_registration()
    print("install: all checks passed")


if __name__ == "__main__":
    main()
