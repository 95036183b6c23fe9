"""Writes the tiny ONNX models the model tests run (Debian's python3-onnx, /usr/bin/python3).

Usage: make_test_models.py OUTPUT_FOLDER
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

OPSET = 13


def image_input():
    return helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, "h", "w"])


def output(name="upscaled"):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 3, None, None])


def scales(factor):
    return helper.make_tensor("scales", TensorProto.FLOAT, [4], [1.0, 1.0, float(factor), float(factor)])


def resize(src, dst, factor):
    return helper.make_node("Resize", [src, "", "scales"], [dst], mode="nearest",
                            coordinate_transformation_mode="asymmetric", nearest_mode="floor")


def save(folder, name, nodes, initializers):
    graph = helper.make_graph(nodes, name, [image_input()], [output()], initializer=initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # Nearest-neighbour enlargement by 2 and by 4.
    save(folder, "nearest_x2", [resize("image", "upscaled", 2)], [scales(2)])
    save(folder, "nearest_x4", [resize("image", "upscaled", 4)], [scales(4)])
    # Each pixel becomes the largest of its 3 x 3 neighbourhood, then doubles: a model whose
    # output depends on the pixels around it.
    pool = helper.make_node("MaxPool", ["image"], ["pooled"], kernel_shape=[3, 3], pads=[1, 1, 1, 1])
    save(folder, "maxpool_x2", [pool, resize("pooled", "upscaled", 2)], [scales(2)])
    # 3v - 1 after doubling: values below 0 and above 1 for the resampler to clamp.
    three = helper.make_tensor("three", TensorProto.FLOAT, [], [3.0])
    one = helper.make_tensor("one", TensorProto.FLOAT, [], [1.0])
    save(folder, "affine_x2", [resize("image", "big", 2), helper.make_node("Mul", ["big", "three"], ["tripled"]),
                               helper.make_node("Sub", ["tripled", "one"], ["upscaled"])], [scales(2), three, one])
    # Returns its input: the wrong shape for an enlarging model.
    save(folder, "identity", [helper.make_node("Identity", ["image"], ["upscaled"])], [])
    # sqrt(v - 0.5) after doubling: NaN wherever an input value is below one half.
    half = helper.make_tensor("half", TensorProto.FLOAT, [], [0.5])
    save(folder, "sqrt_x2", [resize("image", "big", 2), helper.make_node("Sub", ["big", "half"], ["shifted"]),
                             helper.make_node("Sqrt", ["shifted"], ["upscaled"])], [scales(2), half])
    # Doubles its input after a long chain of matrix products that depends on the input, so a
    # run lasts long enough (about a minute on four threads) to be cancelled while the runtime is busy.
    size = 1024
    nodes = [
        helper.make_node("ReduceMean", ["image"], ["mean"], keepdims=0),
        helper.make_node("Div", ["mean", "n"], ["small"]),
        helper.make_node("Expand", ["small", "square"], ["m0"]),
    ]
    steps = 1600
    for i in range(steps):
        nodes.append(helper.make_node("MatMul", ["m%d" % i, "m0"], ["m%d" % (i + 1)]))
    nodes += [
        helper.make_node("ReduceSum", ["m%d" % steps], ["total"], keepdims=0),
        helper.make_node("Mul", ["total", "zero"], ["nothing"]),
        resize("image", "big", 2),
        helper.make_node("Add", ["big", "nothing"], ["upscaled"]),
    ]
    save(folder, "slow_x2", nodes, [
        scales(2),
        helper.make_tensor("n", TensorProto.FLOAT, [], [float(size)]),
        helper.make_tensor("square", TensorProto.INT64, [2], [size, size]),
        helper.make_tensor("zero", TensorProto.FLOAT, [], [0.0]),
    ])


if __name__ == "__main__":
    main()
