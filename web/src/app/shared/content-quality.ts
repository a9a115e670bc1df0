// What the quality check found in a title: shared by the check and the dialog that reports it.

/** Result of the quality check. */
export interface ContentQualityInfo {
  is4K: boolean;
  isHighQuality: boolean;
}
