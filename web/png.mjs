// Just enough PNG for the tests and benchmarks: a snapshot's chunks and pixels.
import { inflateSync } from "node:zlib";

// { width, height, bitDepth, colourType, palette (Buffer), phys [x, y, unit], pixels (one byte each) }.
export function readIndexedPng(bytes) {
    let at = 8;
    const image = { idat: [] };
    while (at < bytes.length) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString("latin1", at + 4, at + 8);
        const data = bytes.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") Object.assign(image, { width: data.readUInt32BE(0), height: data.readUInt32BE(4),
            bitDepth: data[8], colourType: data[9] });
        if (type === "PLTE") image.palette = Buffer.from(data);
        if (type === "pHYs") image.phys = [data.readUInt32BE(0), data.readUInt32BE(4), data[8]];
        if (type === "IDAT") image.idat.push(data);
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(image.idat));
    const stride = Math.ceil(image.width * image.bitDepth / 8);
    const pixels = Buffer.alloc(image.width * image.height);
    let previous = Buffer.alloc(stride);
    for (let y = 0; y < image.height; ++y) {
        const filter = raw[y * (stride + 1)];
        const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; ++i) {
            const left = i > 0 ? row[i - 1] : 0, up = previous[i], upLeft = i > 0 ? previous[i - 1] : 0;
            const p = left + up - upLeft, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
            const predicted = [0, left, up, (left + up) >> 1, pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft][filter];
            row[i] = (row[i] + predicted) & 0xff;
        }
        for (let x = 0; x < image.width; ++x) {
            const bit = x * image.bitDepth;
            pixels[y * image.width + x] = (row[bit >> 3] >> (8 - image.bitDepth - (bit & 7))) & ((1 << image.bitDepth) - 1);
        }
        previous = row;
    }
    delete image.idat;
    image.pixels = pixels;
    return image;
}
