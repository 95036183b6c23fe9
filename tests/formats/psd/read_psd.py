"""Prints what an independent reader sees in a Photoshop file, one fact per line."""
import sys

from psd_tools import PSDImage


def scaled(values, depth):
    top = 65535 if depth == 16 else 255
    out = []
    for v in values:
        v = float(v)
        out.append(repr(round(v, 4)) if depth == 32 else str(int(round(v * top))))
    return ",".join(out)


def main():
    psd = PSDImage.open(sys.argv[1])
    depth = psd.depth
    print(f"header version={psd.version} channels={psd.channels} width={psd.width} height={psd.height} "
          f"depth={depth} mode={int(psd.color_mode)}")
    for resource_id in (1005, 1039, 1045, 1077):
        if resource_id in psd.image_resources:
            print(f"resource {resource_id}")
    for layer in psd.descendants():
        parent = layer.parent.name if layer.parent is not None and layer.parent is not psd else "-"
        print(f"layer name={layer.name} kind={layer.kind} blend={layer.blend_mode.name.lower()} "
              f"opacity={layer.opacity} visible={int(layer.visible)} clip={int(layer.clipping_layer)} "
              f"bbox={','.join(str(v) for v in layer.bbox)} parent={parent}")
        if layer.mask is not None and layer.mask.width > 0:
            mask = layer.mask
            print(f"mask layer={layer.name} bbox={mask.left},{mask.top},{mask.right},{mask.bottom}")
        if layer.kind == "smartobject":
            smart = layer.smart_object
            try:
                print(f"smart layer={layer.name} id={smart.unique_id} kind={smart.kind} file={smart.filename} "
                      f"type={smart.filetype} size={len(smart.data) if smart.data is not None else 0}")
            except KeyError:  # external links name their file through fields this reader insists on
                print(f"smart layer={layer.name} id={smart.unique_id} kind={smart.kind}")
        try:
            effects = list(layer.effects)
        except Exception:
            effects = []
        for effect in effects:
            print(f"effect layer={layer.name} kind={type(effect).__name__} opacity={effect.opacity} "
                  f"enabled={int(effect.enabled)}")
    for probe in sys.argv[2:]:
        name, x, y = probe.split(":")
        x, y = int(x), int(y)
        if name == "*merged*":
            array = psd.numpy()
        else:
            layer = next(l for l in psd.descendants() if l.name == name)
            if name.endswith("#mask"):
                layer = next(l for l in psd.descendants() if l.name == name[:-5])
            array = layer.numpy()
            x -= layer.left
            y -= layer.top
        print(f"pixel {probe} = {scaled(array[y][x], depth)}")


main()
