"""What the X server and the window manager say about a window: xdotool, xwininfo and xprop."""
import re


def find_windows(session, name):
    """Ids of the windows whose title is exactly `name`, mapped or not."""
    result = session.run(["xdotool", "search", "--name", f"^{re.escape(name)}$"], check=False)
    return [int(line) for line in result.stdout.split()]


def window_info(session, window_id):
    """Absolute position, size, depth and map state of the window itself."""
    text = session.run(["xwininfo", "-id", str(window_id)]).stdout

    def number(label):
        return int(re.search(rf"{label}:\s+(-?\d+)", text).group(1))

    return {
        "x": number("Absolute upper-left X"),
        "y": number("Absolute upper-left Y"),
        "width": number("Width"),
        "height": number("Height"),
        "depth": number("Depth"),
        "mapped": "IsViewable" in text,
    }


def frame_rectangle(session, window_id):
    """The window with the frame the window manager put around it: x, y, width, height."""
    info = window_info(session, window_id)
    extents = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)",
                        property_text(session, window_id, "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(v) for v in extents.groups()) if extents else (0, 0, 0, 0)
    return {"x": info["x"] - left, "y": info["y"] - top,
            "width": info["width"] + left + right, "height": info["height"] + top + bottom}


def property_text(session, window_id, name):
    return session.run(["xprop", "-id", str(window_id), name], check=False).stdout


def net_wm_state(session, window_id):
    return set(re.findall(r"_NET_WM_STATE_\w+", property_text(session, window_id, "_NET_WM_STATE")))


def is_undecorated(session, window_id):
    """True when the window asks for no decorations (motif hints) and got no frame extents."""
    hints = property_text(session, window_id, "_MOTIF_WM_HINTS")
    match = re.search(r"=\s*(.*)", hints)
    if not match:
        return False
    fields = [int(field, 0) for field in match.group(1).split(",")]
    asks_for_none = len(fields) >= 3 and fields[0] & 2 and fields[2] == 0
    extents = property_text(session, window_id, "_NET_FRAME_EXTENTS")
    no_frame = not re.search(r"=", extents) or re.search(r"=\s*0, 0, 0, 0", extents)
    return bool(asks_for_none and no_frame)
