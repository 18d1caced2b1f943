// Leading digits of a version piece as a number: "2-beta" is 2, "v1" is 0.
function pieceNumber(piece: string): number {
  const digits = /^[0-9]*/.exec(piece)?.[0] ?? "";
  return digits === "" ? 0 : Number.parseInt(digits, 10);
}

export function compareVersions(a: string, b: string): 1 | -1 | 0 {
  const left = a.split(".").map(pieceNumber);
  const right = b.split(".").map(pieceNumber);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}
