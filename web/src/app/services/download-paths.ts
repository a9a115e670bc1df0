// Where a downloaded file lives: its folder and its name.

/**
 * Splits a saved file's path at its last "/". A backslash is an ordinary character in a
 * file name here, so it never separates. `folder` is empty when the path holds no "/" or
 * only a leading one.
 */
export function splitDownloadPath(path: string): { folder: string; name: string } {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? { folder: '', name: path } : { folder: path.slice(0, cut), name: path.slice(cut + 1) };
}
