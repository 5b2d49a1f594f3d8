# The runtime in the stand-in game under Wine.
mx_wine_game_test(runtime.forwarded_ffx_query_reaches_the_original SCENARIO ffx-query)
mx_wine_game_test(runtime.all_five_forward_arguments_and_result_by_both_names SCENARIO ffx-forward)
