#pragma once
// The built-in training sets of the three scanner families and the Verdano classifier's tables.
// Their values are made at build time by micr-trainset-gen from synthetic class prototypes: a real
// device needs the maker's trained data.

extern const double AverageWave_ScryonX[14][100];
extern const double DevStd_ScryonX[14][100];
extern const double WRed_matrix_ScryonX[100][12];
extern const double bRed_vector_ScryonX[12];
extern const int trn_data_fast_int_ScryonX[14000][12];
extern const int trn_labels_int_ScryonX[14000];

extern const double AverageWave_ScryonS[14][100];
extern const double DevStd_ScryonS[14][100];
extern const double WRed_matrixScryonS[100][12];
extern const double bRed_vector_ScryonS[12];
extern const int trn_data_fast_int_ScryonS[14000][12];
extern const int trn_labels_int_ScryonS[14000];

extern const double AverageWave_Qmark[14][100];
extern const double DevStd_Qmark[14][100];
extern const double WRed_matrix_Qmark[100][30];
extern const double bRed_vector_Qmark[30];
extern const int trn_data_fast_int_Qmark[14000][30];
extern const int trn_labels_int_Qmark[14000];

// Rows are the 12 components of the Scryon X projection, columns the Verdano class order.
extern const double VerdanoWeights[12][14];
extern const double VerdanoOffsets[14];
